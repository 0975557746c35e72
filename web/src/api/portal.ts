// The requester portal.
import { request, seg } from './client'
import type { PortalState, Recording, Recurrence } from './types'

export interface PortalRequestBody {
  topic: string
  division: string
  pic: string
  contact: string
  agenda: string
  participants: number
  recording: Recording
  start_at: number
  end_at: number
  /** A repetition as the portal asks for it: by count, without weekdays or an end date. */
  recurrence: Pick<Recurrence, 'kind' | 'interval' | 'weekdays' | 'count'> | null
}

export const portalState = () => request<PortalState>('/portal/state')

export const submitPortalRequest = (body: PortalRequestBody) => request('/portal/requests', { method: 'POST', body })

export const withdrawPortalRequest = (id: string) => request(`/portal/requests/${seg(id)}`, { method: 'DELETE' })
