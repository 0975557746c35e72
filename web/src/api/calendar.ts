// Personal calendar links and the private feed.
import { request, seg } from './client'
import type { CalendarLink, CalendarScope, CalendarState } from './types'

export const getCalendar = () => request<CalendarState>('/calendar')

export const saveCalendarLink = (id: string, body: { scope: CalendarScope; host_ids: string[] }) =>
  request<CalendarLink>(`/calendar/${seg(id)}`, { method: 'PATCH', body })

export const removeCalendarLink = (id: string) => request(`/calendar/${seg(id)}`, { method: 'DELETE' })

export const newCalendarFeed = () => request<{ feed_url: string | null }>('/calendar/feed', { method: 'POST', body: {} })
