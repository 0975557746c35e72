// The booking dialog's checks: the server's rules that the bootstrap document lets the browser
// apply before sending, so that the person sees the problem while typing.
import type { Holiday, MeetingInput, Org, Policy } from '../api/types'
import { texts } from '../texts'
import { utf8Length } from '../lib/bytes'
import { dateKey, dayAndLongDate, hhmm, weekday, type Zone } from '../time/zone'

/** A start this many seconds in the past is still accepted, as the server does. */
export const kPastTolerance = 5

export interface RepeatForm {
  on: boolean
  kind: 'daily' | 'weekly' | 'monthly'
  interval: number
  weekdays: number[]
  endBy: 'count' | 'until'
  count: number
  until: string
}

/** The organisation's work-hours rule for one meeting; null when allowed. */
export function workHoursProblem(org: Org, start: number, end: number, zone: Zone): string | null {
  if (!org.enforce_hours) return null
  const day = dateKey(start, zone)
  const holiday = org.holidays.find((h) => h.date === day)
  if (holiday) return `${dayAndLongDate(day)} adalah hari libur (${holiday.name})`
  if (!org.work_days.includes(weekday(day))) return `${dayAndLongDate(day)} bukan hari kerja`
  const outside = `Di luar jam kerja ${org.work_start}–${org.work_end} ${org.timezone}`
  const last = end - 1
  if (dateKey(last, zone) !== day) return outside
  if (hhmm(start, zone) < org.work_start) return outside
  if (!(hhmm(last, zone) < org.work_end)) return outside
  return null
}

/**
 * The dates of a series that fall on a saved holiday, with the holiday's name, in the series'
 * order. A series does not skip holidays: these dates are booked like the others (or, while work
 * hours are enforced, refuse the booking).
 */
export function holidayDates(occurrences: { start_at: number }[], holidays: Holiday[], zone: Zone): Holiday[] {
  const named = new Map(holidays.map((h) => [h.date, h.name]))
  const out: Holiday[] = []
  for (const o of occurrences) {
    const date = dateKey(o.start_at, zone)
    const name = named.get(date)
    if (name !== undefined) out.push({ date, name })
  }
  return out
}

export interface CheckInput {
  start: number | null
  end: number | null
  now: number
  repeat: RepeatForm | null
  policy: Policy
  org: Org
  zone: Zone
  startDate: string
}

/** The first problem with the times and the repetition, or '' when there is none. */
export function checkText(c: CheckInput): string {
  const k = texts.booking.checks
  if (c.start === null || c.end === null) return k.invalid
  if (c.end <= c.start) return k.endBeforeStart
  if (c.start < c.now - kPastTolerance) return k.past
  if (c.end - c.start > 86400) return k.tooLong
  if (c.policy.horizon_days > 0 && c.start > c.now + c.policy.horizon_days * 86400) return k.horizon(c.policy.horizon_days)
  if (c.repeat?.on) {
    if (c.repeat.endBy === 'until' && !c.repeat.until) return k.untilMissing
    if (c.repeat.endBy === 'count' && c.repeat.count < 2) return k.countTooLow
    if (c.repeat.endBy === 'count' && c.repeat.count > 50) return k.countTooHigh
    if (c.repeat.interval < 1 || c.repeat.interval > 12 || !Number.isInteger(c.repeat.interval)) return k.interval
    if (c.repeat.endBy === 'until' && c.repeat.until < c.startDate) return k.untilBeforeStart
  }
  // A series is checked date by date by the preview; its first date is checked here.
  return workHoursProblem(c.org, c.start, c.end, c.zone) ?? ''
}

const kPasscode = /^[A-Za-z0-9@\-_*]*$/

/** The first problem with the fields, mirroring the server's limits (bytes, trimmed blanks). */
export function fieldProblem(f: MeetingInput, policy: Policy, requestOnly: boolean): string {
  const b = texts.booking
  const blank = (s: string) => s.trim() === ''
  if (blank(f.topic)) return b.invalid.required(b.fields.topic)
  if (utf8Length(f.topic) > 200) return b.invalid.tooLong(b.fields.topic, 200)
  if (blank(f.division)) return b.invalid.required(b.fields.division)
  if (blank(f.requester)) return b.invalid.required(b.fields.requester)
  if (blank(f.pic)) return b.invalid.required(b.fields.pic)
  const limits: [string, string, number][] = [
    [f.division, b.fields.division, 100],
    [f.requester, b.fields.requester, 100],
    [f.pic, b.fields.pic, 100],
    [f.contact, b.fields.contact, 200],
    [f.agenda, b.fields.agenda, 2000],
  ]
  for (const [value, label, max] of limits) if (utf8Length(value) > max) return b.invalid.tooLong(label, max)
  if (!Number.isInteger(f.participants) || f.participants < 1 || f.participants > 100000) return b.invalid.participants
  const pass = (f.custom_passcode ?? '').trim()
  if (utf8Length(pass) > 10 || !kPasscode.test(pass)) return b.invalid.passcode
  if (!requestOnly && f.start_method === 'before_host' && policy.before_minutes < 5) return b.invalid.beforeHostGap
  if (f.start_method === 'alternative') {
    const a = f.alternative_host
    if (!a.includes('@') || a.includes(';') || utf8Length(a) > 200) return b.invalid.alternative
  }
  return ''
}
