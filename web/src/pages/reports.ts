// The month's usage figures and CSV rows of the reports page: pure, so they can be unit-tested.
import type { AttendanceSummary, Host, Meeting, Org } from '../api/types'
import { dateKey, hhmm, longDate, parseKey, weekday, type Zone } from '../time/zone'
import { texts } from '../texts'

const t = () => texts.pages.reports

/** "YYYY-MM" of a date key. */
export function monthOf(key: string): string {
  return key.slice(0, 7)
}

export function shiftMonth(month: string, n: number): string {
  const [y, m] = month.split('-').map(Number)
  const total = y * 12 + (m - 1) + n
  return `${Math.floor(total / 12)}-${String((total % 12) + 1).padStart(2, '0')}`
}

export function meetingsOfMonth(meetings: Meeting[], month: string, zone: Zone): Meeting[] {
  return meetings.filter((m) => monthOf(dateKey(m.start_at, zone)) === month)
}

/** Working hours of the month: working days that are no holiday, times the day's length (at least 1). */
export function workingHours(month: string, org: Pick<Org, 'work_days' | 'holidays' | 'work_start' | 'work_end'>): number {
  const [y, m] = month.split('-').map(Number)
  const minutes = (text: string) => {
    const [h, mi] = text.split(':').map(Number)
    return h * 60 + (mi || 0)
  }
  const dayHours = Math.max(1, (minutes(org.work_end) - minutes(org.work_start)) / 60)
  const holidays = new Set(org.holidays.map((h) => h.date))
  let days = 0
  for (let d = 1; d <= 31; d++) {
    const key = `${month}-${String(d).padStart(2, '0')}`
    const p = parseKey(key)
    if (!p || p[0] !== y || p[1] !== m) break
    if (org.work_days.includes(weekday(key)) && !holidays.has(key)) days++
  }
  return Math.max(1, days * dayHours)
}

const hoursOf = (m: Meeting) => (m.end_at - m.start_at) / 3600

export const decimal = (n: number) => n.toLocaleString('id-ID', { minimumFractionDigits: 1, maximumFractionDigits: 1 })

export interface MonthSummary {
  booked: number
  hours: number
  ended: number
  cancelled: number
  attendees: number | null
  divisions: number
}

export function summarize(month: Meeting[], attendance: AttendanceSummary[]): MonthSummary {
  const booked = month.filter((m) => m.status === 'confirmed')
  const ready = new Map(attendance.filter((a) => a.status === 'ready').map((a) => [a.meeting_id, a]))
  const seen = booked.map((m) => ready.get(m.id)).filter((a): a is AttendanceSummary => !!a)
  return {
    booked: booked.length,
    hours: booked.reduce((s, m) => s + hoursOf(m), 0),
    ended: booked.filter((m) => m.execution === 'ended').length,
    cancelled: month.filter((m) => m.status === 'cancelled').length,
    attendees: seen.length ? seen.reduce((s, a) => s + a.unique, 0) / seen.length : null,
    divisions: new Set(booked.map((m) => m.division)).size,
  }
}

export interface LoadRow {
  key: string
  label: string
  count: number
  hours: number
  share: number // 0..1 of the bar
}

export function hostLoad(hosts: Host[], month: Meeting[], working: number): LoadRow[] {
  const booked = month.filter((m) => m.status === 'confirmed')
  const collator = new Intl.Collator('id', { numeric: true, sensitivity: 'base' })
  return [...hosts]
    .sort((a, b) => collator.compare(a.name, b.name))
    .map((h) => {
      const mine = booked.filter((m) => m.host_id === h.id)
      const hours = mine.reduce((s, m) => s + hoursOf(m), 0)
      return { key: h.id, label: h.name, count: mine.length, hours, share: Math.min(1, hours / working) }
    })
}

export function divisionLoad(month: Meeting[]): LoadRow[] {
  const by = new Map<string, LoadRow>()
  for (const m of month.filter((x) => x.status === 'confirmed')) {
    const row = by.get(m.division) ?? { key: m.division, label: m.division, count: 0, hours: 0, share: 0 }
    row.count++
    row.hours += hoursOf(m)
    by.set(m.division, row)
  }
  const rows = [...by.values()].sort((a, b) => b.hours - a.hours)
  const top = rows[0]?.hours || 1
  for (const r of rows) r.share = r.hours / top
  return rows
}

/** Bar width in percent: drawn at least 1.5 percent wide when there is anything. */
export function barWidth(share: number, hours: number): number {
  if (hours <= 0) return 0
  return Math.max(1.5, share * 100)
}

export function csvRows(month: Meeting[], hosts: Host[], attendance: AttendanceSummary[], zone: Zone): (string | number)[][] {
  const names = new Map(hosts.map((h) => [h.id, h.name]))
  const seen = new Map(attendance.filter((a) => a.status === 'ready').map((a) => [a.meeting_id, a]))
  const rows: (string | number)[][] = [t().columns(zone.name)]
  for (const m of [...month].sort((a, b) => a.start_at - b.start_at)) {
    const observed =
      m.actual_start && m.actual_end && m.actual_end >= m.actual_start
        ? Math.round((m.actual_end - m.actual_start) / 60)
        : t().unknown
    const a = seen.get(m.id)
    rows.push([
      m.topic,
      m.division,
      m.pic,
      names.get(m.host_id) ?? t().hostMissing,
      longDate(dateKey(m.start_at, zone)),
      hhmm(m.start_at, zone),
      hhmm(m.end_at, zone),
      m.participants,
      m.status,
      Math.round((m.end_at - m.start_at) / 60),
      observed,
      a ? a.unique : '',
    ])
  }
  return rows
}
