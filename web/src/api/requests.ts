// Meeting requests recorded by staff, and the decision on them.
import { request, seg } from './client'
import type { BookingAnswer, MeetingInput } from './types'

export const recordRequest = (body: MeetingInput) => request('/requests', { method: 'POST', body })

export const approveRequest = (id: string, hostId: string, idempotencyKey: string) =>
  request<BookingAnswer>(`/requests/${seg(id)}/decision`, {
    method: 'POST',
    body: { approve: true, host_id: hostId, idempotency_key: idempotencyKey },
  })

export const rejectRequest = (id: string, note: string) =>
  request(`/requests/${seg(id)}/decision`, { method: 'POST', body: { approve: false, note } })
