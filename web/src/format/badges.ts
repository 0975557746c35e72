// Status words and the badges of meetings and hosts.
import type { Host, Meeting } from '../api/types'
import { texts } from '../texts'

export type Tone = 'ok' | 'warn' | 'bad' | 'info' | 'live' | 'muted'
export interface Badge {
  label: string
  tone: Tone
}

/** The word for a stored status or execution value; unknown values show unchanged. */
export function statusWord(value: string): string {
  return texts.statusWords[value] ?? value
}

export function meetingBadge(m: Meeting, now: number): Badge {
  if (m.status !== 'confirmed') {
    const tone: Tone = m.status === 'failed' ? 'bad' : m.status === 'cancelled' ? 'muted' : 'warn'
    return { label: statusWord(m.status), tone }
  }
  if (m.execution === 'live') return { label: texts.badges.live, tone: 'live' }
  if (m.execution === 'ended') return { label: texts.badges.ended, tone: 'muted' }
  if (m.needs_review) return { label: texts.badges.review, tone: 'warn' }
  if (m.end_at <= now) return { label: texts.badges.past, tone: 'muted' }
  if (m.start_at <= now) return { label: texts.badges.startNow, tone: 'info' }
  return { label: texts.badges.scheduled, tone: 'ok' }
}

/** The freshness limit of the default sync period, for a document that does not say its own. */
export const kDefaultHostFreshSeconds = 600

/**
 * A host whose last sync is older than `freshFor` (the document's `host_fresh_seconds`, which
 * follows the server's sync period) waits for the next one, as the booking check judges it.
 */
export function hostBadge(h: Host, now: number, freshFor: number | undefined): Badge {
  if (!h.enabled) return { label: texts.badges.hostDisabled, tone: 'muted' }
  if (h.health === 'error') return { label: texts.badges.hostSyncFailed, tone: 'bad' }
  if (h.unresolved_schedule) return { label: texts.badges.hostReview, tone: 'warn' }
  if (h.health !== 'healthy' || now - h.last_sync > (freshFor ?? kDefaultHostFreshSeconds))
    return { label: texts.badges.hostWaiting, tone: 'warn' }
  return { label: texts.badges.hostReady, tone: 'ok' }
}

/** Zoom meeting ids of 9 to 12 digits as "123 4567 8901"; other values unchanged. */
export function groupZoomId(id: string | null | undefined): string {
  if (!id) return ''
  if (!/^\d{9,12}$/.test(id)) return id
  const rest = id.slice(3)
  const first = Math.floor(rest.length / 2)
  return `${id.slice(0, 3)} ${rest.slice(0, first)} ${rest.slice(first)}`
}

const collator = new Intl.Collator('id', { numeric: true, sensitivity: 'base' })

/** Hosts in name order, "Zoom 2" before "Zoom 10". */
export function sortHosts(hosts: Host[]): Host[] {
  return [...hosts].sort((a, b) => collator.compare(a.name, b.name))
}
