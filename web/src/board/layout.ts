// Geometry and selection rules of the schedule board, kept pure for tests.
import type { Meeting } from '../api/types'
import { kDay } from '../time/zone'

export const kFirstHour = 6
export const kLastHour = 22
export const kHours = kLastHour - kFirstHour
export const kHourPx = 108
export const kBoardPx = kHours * kHourPx
export const kMinBlockPx = 6

export type View = 'day' | 'week' | 'month' | 'agenda'
export const kViews: View[] = ['day', 'week', 'month', 'agenda']

/** A meeting belongs to a day when it starts before the day ends and ends after it begins. */
export function onDay(m: Meeting, dayStart: number): boolean {
  return m.start_at < dayStart + kDay && m.end_at > dayStart
}

/** Horizontal position of `t` on the day board that starts at `dayStart` (midnight). */
export function xOf(t: number, dayStart: number): number {
  const x = ((t - dayStart) / 3600 - kFirstHour) * kHourPx
  return Math.min(Math.max(x, 0), kBoardPx)
}

/** First-fit rows: each meeting goes to the first row whose last meeting ended by its start. */
export function layoutRows(meetings: Meeting[]): Meeting[][] {
  const rows: Meeting[][] = []
  const sorted = [...meetings].sort((a, b) => a.start_at - b.start_at)
  for (const m of sorted) {
    const row = rows.find((r) => r[r.length - 1].end_at <= m.start_at)
    if (row) row.push(m)
    else rows.push([m])
  }
  return rows
}

/** Start of the half-hour slot under the pointer, `x` pixels into the lane. */
export function slotAt(x: number, dayStart: number): number {
  const minutes = Math.floor((kFirstHour * 60 + (x / kHourPx) * 60) / 30) * 30
  return dayStart + minutes * 60
}

export type SlotChoice = { kind: 'passed' } | { kind: 'book'; start: number; end: number }

/** What a click on an empty slot books: passed slots refuse, begun ones move past now. */
export function slotBooking(slot: number, now: number): SlotChoice {
  if (slot + 1800 <= now) return { kind: 'passed' }
  const start = slot <= now ? Math.ceil(now / 300) * 300 + 300 : slot
  return { kind: 'book', start, end: start + 3600 }
}

/**
 * The week view's add button: 09:00 of that day, or the next half hour after now + 30 min; null
 * once that would start on the next day, where the button would book a day its column does not name.
 */
export function weekAddStart(dayStart: number, now: number): number | null {
  const nine = dayStart + 32400
  const start = nine > now ? nine : Math.ceil(now / 1800) * 1800 + 1800
  return start < dayStart + kDay ? start : null
}

/**
 * How far to scroll a board sideways so that a box from `left` to `right` lies wholly between
 * `from` and `to` (all in one frame of pixels); a box wider than that room shows its start.
 */
export function revealShift(left: number, right: number, from: number, to: number): number {
  if (left < from) return left - from
  if (right > to) return Math.min(right - to, left - from)
  return 0
}

/** Where the day board scrolls: an hour before now on today (not before 07:00), else 07:30. */
export function scrollTarget(dayStart: number, now: number, isToday: boolean): number {
  if (!isToday) return xOf(dayStart + 7.5 * 3600, dayStart)
  return xOf(Math.max(now - 3600, dayStart + 7 * 3600), dayStart)
}

/** Meetings of a day wholly outside 06:00–22:00. */
export function outsideBoard(meetings: Meeting[], dayStart: number): number {
  const from = dayStart + kFirstHour * 3600
  const to = dayStart + kLastHour * 3600
  return meetings.filter((m) => m.end_at <= from || m.start_at >= to).length
}

/**
 * A meeting that began the day before and ends by 06:00: its part of the day lies wholly left of
 * the board, where a block would be a sliver without text, so the board leaves it to the mark of
 * meetings outside its hours.
 */
export function continuedBeforeBoard(m: Meeting, dayStart: number): boolean {
  return m.start_at < dayStart && m.end_at <= dayStart + kFirstHour * 3600
}

export function matchesSearch(m: Meeting, search: string): boolean {
  const q = search.trim().toLowerCase()
  if (!q) return true
  return [m.topic, m.division, m.pic, m.requester].join(' ').toLowerCase().includes(q)
}

/** Default view: the agenda on narrow screens. */
export function defaultView(width: number): View {
  return width <= 760 ? 'agenda' : 'day'
}

export function readHiddenHosts(raw: string | null): string[] {
  if (!raw) return []
  try {
    const v = JSON.parse(raw)
    return Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []
  } catch {
    return []
  }
}
