// Pure helpers of the requester portal: default times, the working-days text, the invitation.
import { dayAndLongDate, dateKey, hhmm, shortWeekdayNames, type Zone } from '../time/zone'
import { groupZoomId } from '../format/badges'
import { ends } from '../format/invitation'
import { texts } from '../texts'
import type { PortalMeeting } from '../api/types'

/** The next full half hour at least one hour ahead. */
export function defaultStart(now: number): number {
  return Math.ceil((now + 3600) / 1800) * 1800
}

/** "Sen–Jum" for consecutive working days, else "Sen, Rab, Jum". */
export function workDaysText(days: number[]): string {
  const sorted = [...new Set(days)].filter((d) => d >= 1 && d <= 7).sort((a, b) => a - b)
  if (!sorted.length) return ''
  const name = (d: number) => shortWeekdayNames[d - 1]
  const consecutive = sorted.every((d, i) => i === 0 || d === sorted[i - 1] + 1)
  if (sorted.length > 1 && consecutive) return `${name(sorted[0])}–${name(sorted[sorted.length - 1])}`
  return sorted.map(name).join(', ')
}

export function portalInvitation(topic: string, m: PortalMeeting, zone: Zone): string {
  const inv = texts.invitation
  const lines = [
    topic,
    dayAndLongDate(dateKey(m.start_at, zone)),
    `${hhmm(m.start_at, zone)}–${hhmm(m.end_at, zone)} ${zone.name}`,
    ...ends(m.start_at, m.end_at, zone),
    '',
    inv.join,
    m.join_url ?? '',
    m.zoom_id ? inv.meetingId(groupZoomId(m.zoom_id)) : '',
    m.passcode ? inv.passcode(m.passcode) : '',
  ]
  return lines.join('\n').trim()
}
