// A meeting's time as a form holds it: one date, a start and an end of day, and a mark that the
// end falls on the next day. A meeting lasts at most a day, so its end lies on its start's date or
// the day after. The mark is set by what the form computes (a default hour, a quick length, a
// moved start, the meeting being changed) and by the person ticking it, never from two typed
// times: an end typed before the start on the same date is a mistake to point out, not a 23-hour
// meeting.
import { addDays, dateKey, hhmm, parseKey, toUnix, type Zone } from './zone'

export interface SpanFields {
  date: string
  start: string
  end: string
  nextDay: boolean
}

/** The fields that show the meeting from `start` to `end` (Unix seconds). */
export function spanFields(start: number, end: number, zone: Zone): SpanFields {
  const date = dateKey(start, zone)
  return { date, start: hhmm(start, zone), end: hhmm(end, zone), nextDay: dateKey(end, zone) > date }
}

/** Start and end of the fields in Unix seconds, each null when what it is made of is not valid. */
export function spanTimes(f: SpanFields, zone: Zone): { start: number | null; end: number | null } {
  if (!parseKey(f.date)) return { start: null, end: null }
  return { start: toUnix(f.date, f.start, zone), end: toUnix(addDays(f.date, f.nextDay ? 1 : 0), f.end, zone) }
}

const minutesOf = (time: string): number | null => {
  const m = /^(\d{2}):(\d{2})$/.exec(time)
  return m && Number(m[1]) < 24 && Number(m[2]) < 60 ? Number(m[1]) * 60 + Number(m[2]) : null
}

/** -1, 0 or 1 as the end's time of day comes before, with or after the start's; null unless both are times. */
function endAgainstStart(f: Pick<SpanFields, 'start' | 'end'>): number | null {
  const a = minutesOf(f.start)
  const b = minutesOf(f.end)
  return a === null || b === null ? null : Math.sign(b - a)
}

/** A new start keeps the length, when it was positive; the end's day follows. */
export function moveStart(f: SpanFields, time: string, zone: Zone): SpanFields {
  const { start, end } = spanTimes(f, zone)
  const s = toUnix(f.date, time, zone)
  if (start === null || end === null || s === null || end <= start) return { ...f, start: time }
  return spanFields(s, s + (end - start), zone)
}

/** The end `minutes` after the start, on whichever day that is; unchanged without a valid start. */
export function withLength(f: SpanFields, minutes: number, zone: Zone): SpanFields {
  const { start } = spanTimes(f, zone)
  return start === null ? f : spanFields(start, start + minutes * 60, zone)
}

/**
 * A typed end. One after the start's time of day ends on the start's date, since on the next day
 * the meeting would last more than a day; any other keeps the mark as it stands.
 */
export function typeEnd(f: SpanFields, time: string): SpanFields {
  const next = { ...f, end: time }
  return endAgainstStart(next) === 1 ? { ...next, nextDay: false } : next
}

/**
 * Whether the form shows the next-day mark: while it is set, and while the end's time of day does
 * not follow the start's, where ticking it is the one way to a valid booking.
 */
export function nextDayShown(f: SpanFields): boolean {
  const order = endAgainstStart(f)
  return f.nextDay || (order !== null && order <= 0)
}
