// Single sign-on settings.
import { request } from './client'
import type { SsoView } from './types'

export const getSso = () => request<SsoView>('/sso')

export const saveSso = (body: unknown) => request<SsoView>('/sso', { method: 'PATCH', body })
