// Mail settings, the test mail and the latest mails.
import { request } from './client'
import type { OutboxEntry, SmtpView } from './types'

export const getMail = () => request<{ smtp: SmtpView; outbox: OutboxEntry[] }>('/mail')

export const saveMail = (body: Omit<SmtpView, 'has_password'> & { password: string }) =>
  request<{ smtp: SmtpView }>('/mail', { method: 'PATCH', body })

export const sendTestMail = (to: string) => request('/mail/test', { method: 'POST', body: { to } })
