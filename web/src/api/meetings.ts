// Meetings and series: availability, booking, change, move, cancel, start, details, attendance.
import { apiUrl, request, seg } from './client'
import type { Attendance, AvailabilityEntry, BookingAnswer, MeetingInput, Recurrence, SeriesPreview } from './types'

export interface AvailabilityQuery {
  start_at: number
  end_at: number
  participants: number
  exclude?: string
}

export function availability(q: AvailabilityQuery): Promise<AvailabilityEntry[]> {
  const params = new URLSearchParams({ start_at: String(q.start_at), end_at: String(q.end_at), participants: String(q.participants) })
  if (q.exclude) params.set('exclude', q.exclude)
  return request<AvailabilityEntry[]>(`/availability?${params}`)
}

export const previewSeries = (body: { start_at: number; end_at: number; participants: number; recurrence: Recurrence }) =>
  request<SeriesPreview>('/series/preview', { method: 'POST', body })

export const createMeeting = (body: MeetingInput & { idempotency_key: string; recurrence: Recurrence | null }) =>
  request<BookingAnswer>('/meetings', { method: 'POST', body })

export const updateMeeting = (id: string, body: MeetingInput & { idempotency_key: string; revision: number }) =>
  request<BookingAnswer>(`/meetings/${seg(id)}`, { method: 'PATCH', body })

export const cancelMeeting = (id: string) => request(`/meetings/${seg(id)}`, { method: 'DELETE' })

export const cancelSeries = (seriesId: string) => request(`/series/${seg(seriesId)}`, { method: 'DELETE' })

export const moveMeeting = (id: string, hostId: string, idempotencyKey: string) =>
  request<BookingAnswer>(`/meetings/${seg(id)}/move`, { method: 'POST', body: { host_id: hostId, idempotency_key: idempotencyKey } })

export const startMeeting = (id: string) => request<{ url: string }>(`/meetings/${seg(id)}/start`, { method: 'POST', body: {} })

export interface MeetingInfo {
  division: string
  requester: string
  contact: string
  pic: string
  participants: number
  reviewed: boolean
}

export const saveMeetingInfo = (id: string, body: MeetingInfo) => request(`/meetings/${seg(id)}/info`, { method: 'PATCH', body })

export const meetingAttendance = (id: string) => request<Attendance>(`/meetings/${seg(id)}/attendance`)

/** The invitation file, downloaded by a plain link. */
export const meetingCalendarUrl = (id: string) => apiUrl(`/meetings/${seg(id)}/calendar`)
