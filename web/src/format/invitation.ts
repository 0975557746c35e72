// The invitation text that the board, the drawer and the portal copy.
import type { Meeting } from '../api/types'
import { texts } from '../texts'
import { dateKey, dayAndLongDate, hhmm, type Zone } from '../time/zone'
import { endNote } from '../time/when'
import { groupZoomId } from './badges'

export function invitationText(m: Meeting, zone: Zone): string {
  const lines = [
    m.topic,
    dayAndLongDate(dateKey(m.start_at, zone)),
    `${hhmm(m.start_at, zone)}–${hhmm(m.end_at, zone)} ${zone.name}`,
    ...ends(m.start_at, m.end_at, zone),
    '',
  ]
  if (m.join_url) {
    lines.push(texts.invitation.join, m.join_url, '')
    if (m.zoom_id) lines.push(texts.invitation.meetingId(groupZoomId(m.zoom_id)))
    if (m.passcode) lines.push(texts.invitation.passcode(m.passcode))
  } else {
    lines.push(texts.invitation.practice)
  }
  lines.push('', texts.invitation.pic(m.pic))
  return lines.join('\n').trim()
}

/** A line after the time for an end on a later day, so that no one takes it for the start's day. */
export function ends(start: number, end: number, zone: Zone): string[] {
  const note = endNote(start, end, zone)
  return note ? [note] : []
}
