// Personal calendar pane helpers: the state read from the server, the line under each linked
// calendar, which providers can still be linked, and the host choice of a link.
import { texts } from '../texts'
import { timeSince } from '../time/format'
import type { Zone } from '../time/zone'
import type { CalendarLink, CalendarState } from '../api/types'

export const kCalendarProviders = ['google', 'microsoft'] as const

export function providerName(provider: string): string {
  return texts.pages.calendar.providers[provider] ?? provider
}

/** "{email}, sinkron {time since}" or "{email}, menunggu sinkron pertama". */
export function linkLine(link: CalendarLink, now: number, zone: Zone): string {
  const t = texts.pages.calendar
  const sync = link.last_sync ? t.synced(timeSince(link.last_sync, now, zone)) : t.waiting
  return `${link.email}, ${sync}`
}

/** Providers the server offers that the user has not linked yet. */
export function linkable(state: CalendarState): string[] {
  return kCalendarProviders.filter((p) => state.providers[p] && !state.links.some((l) => l.provider === p))
}

/** The host list with `id` added, or removed when it was there. */
export function toggledHost(ids: string[], id: string): string[] {
  return ids.includes(id) ? ids.filter((x) => x !== id) : [...ids, id]
}
