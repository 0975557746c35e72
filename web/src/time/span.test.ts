import { describe, expect, it } from 'vitest'
import type { Org, Policy } from '../api/types'
import { checkText } from '../booking/rules'
import { defaultStart } from '../booking/form'
import { defaultStart as portalStart } from '../pages/portal'
import { addDays, midnight, toUnix, zoneOf, type ZoneName } from './zone'
import { moveStart, nextDayShown, spanFields, spanTimes, typeEnd, withLength, type SpanFields } from './span'

const wib = zoneOf('WIB')
const day = '2026-12-18'
const at = (hm: string, d = day, zone = wib) => toUnix(d, hm, zone)!
const fields = (start: string, end: string, nextDay = false, date = day): SpanFields => ({ date, start, end, nextDay })
const org: Org = { name: 'PT', timezone: 'WIB', work_start: '07:00', work_end: '18:00', work_days: [1, 2, 3, 4, 5, 6, 7], enforce_hours: false, holidays: [] }
const policy: Policy = { before_minutes: 10, after_minutes: 10, horizon_days: 90 }
const problem = (f: SpanFields, now: number, zone = wib) => {
  const { start, end } = spanTimes(f, zone)
  return checkText({ start, end, now, repeat: null, policy, org: { ...org, timezone: zone.name }, zone, startDate: f.date })
}

describe('a meeting that ends on the next day, as a form holds it', () => {
  it.each([
    // the clock, the booking dialog's first hour, the portal's first hour
    ['22:20', fields('23:00', '00:00', true), fields('23:30', '00:30', true)],
    ['22:50', fields('23:30', '00:30', true), fields('00:00', '01:00', false, addDays(day, 1))],
    ['23:10', fields('23:30', '00:30', true), fields('00:30', '01:30', false, addDays(day, 1))],
    ['23:50', fields('00:30', '01:30', false, addDays(day, 1)), fields('01:00', '02:00', false, addDays(day, 1))],
    ['21:40', fields('22:00', '23:00'), fields('23:00', '00:00', true)],
  ])('at %s WIB the first hours are valid bookings as they open', (clock, dialog, portal) => {
    const now = at(clock)
    for (const [start, want] of [
      [defaultStart(now), dialog],
      [portalStart(now), portal],
    ] as const) {
      const f = spanFields(start, start + 3600, wib)
      expect(f).toEqual(want)
      expect(spanTimes(f, wib)).toEqual({ start, end: start + 3600 })
      expect(problem(f, now)).toBe('')
    }
  })

  it('opens no form with an error of its own at any minute of the day, in each of the three zones', () => {
    for (const name of ['WIB', 'WITA', 'WIT'] as ZoneName[]) {
      const zone = zoneOf(name)
      const d0 = midnight(day, zone)
      const found: string[] = []
      for (let minute = 0; minute < 1440; minute++) {
        const now = d0 + minute * 60 + 17
        for (const start of [defaultStart(now), portalStart(now)]) {
          const f = spanFields(start, start + 3600, zone)
          const { start: s, end: e } = spanTimes(f, zone)
          const said = problem(f, now, zone)
          if (s !== start || e !== start + 3600 || said) found.push(`${name} minute ${minute}: ${JSON.stringify(f)} ${said}`)
        }
      }
      expect(found).toEqual([])
    }
  })

  it('shows a stored meeting of 23:00–00:30 with its times as they are, also in WITA and WIT', () => {
    const start = at('23:00')
    const end = start + 90 * 60
    expect(spanFields(start, end, wib)).toEqual(fields('23:00', '00:30', true))
    expect(spanFields(start, end, zoneOf('WITA'))).toEqual(fields('00:00', '01:30', false, addDays(day, 1)))
    expect(spanFields(start, end, zoneOf('WIT'))).toEqual(fields('01:00', '02:30', false, addDays(day, 1)))
    for (const name of ['WIB', 'WITA', 'WIT'] as ZoneName[]) {
      const zone = zoneOf(name)
      expect(spanTimes(spanFields(start, end, zone), zone)).toEqual({ start, end })
    }
    // Ending at midnight is ending on the next day, at 00:00.
    expect(spanFields(at('23:00'), at('00:00', addDays(day, 1)), wib)).toEqual(fields('23:00', '00:00', true))
  })

  it('keeps a typed end before the start on the same date a mistake, offering the next day to tick', () => {
    const typed = typeEnd(fields('14:00', '15:00'), '13:00')
    expect(typed).toEqual(fields('14:00', '13:00'))
    expect(problem(typed, at('09:00'))).toBe('Jam selesai harus setelah jam mulai')
    expect(nextDayShown(typed)).toBe(true)
    // Ticked, it is the 23-hour meeting the person asked for.
    const ticked = { ...typed, nextDay: true }
    expect(spanTimes(ticked, wib)).toEqual({ start: at('14:00'), end: at('13:00', addDays(day, 1)) })
    expect(problem(ticked, at('09:00'))).toBe('')
  })

  it.each([
    // fields, typed end, what the form holds then
    [fields('23:30', '00:30', true), '23:55', fields('23:30', '23:55')],
    [fields('23:30', '00:30', true), '01:00', fields('23:30', '01:00', true)],
    [fields('23:30', '00:30', true), '23:30', fields('23:30', '23:30', true)],
    [fields('23:30', '00:30', true), '9:75', fields('23:30', '9:75', true)],
    [fields('10:00', '11:00'), '09:00', fields('10:00', '09:00')],
  ])('a typed end: %j, typing %s', (before, end, want) => {
    expect(typeEnd(before, end)).toEqual(want)
  })

  it('offers the next-day mark only where it is set or where it is the way to a valid end', () => {
    const cases: [SpanFields, boolean][] = [
      [fields('10:00', '11:00'), false],
      [fields('10:00', '10:00'), true],
      [fields('10:00', '09:55'), true],
      [fields('23:00', '00:00', true), true],
      [fields('10:00', '11:00', true), true],
      [fields('10:00', ''), false],
      [fields('', '09:00'), false],
    ]
    for (const [f, shown] of cases) expect([f, nextDayShown(f)]).toEqual([f, shown])
  })

  it('moves the start keeping the length, the end landing on whichever day that gives', () => {
    const late = fields('23:00', '00:30', true)
    expect(moveStart(late, '10:00', wib)).toEqual(fields('10:00', '11:30'))
    expect(moveStart(fields('22:00', '23:30'), '23:15', wib)).toEqual(fields('23:15', '00:45', true))
    expect(moveStart(late, '00:15', wib)).toEqual(fields('00:15', '01:45'))
    // Without a length to keep, only the start changes.
    expect(moveStart(fields('14:00', '13:00'), '12:00', wib)).toEqual(fields('12:00', '13:00'))
    expect(moveStart(fields('14:00', '15:00', false, '2026-02-30'), '12:00', wib)).toEqual(fields('12:00', '15:00', false, '2026-02-30'))
    expect(moveStart(late, '25:00', wib)).toEqual({ ...late, start: '25:00' })
  })

  it('sets lengths up to a whole day, and no further without saying so', () => {
    const start = fields('20:00', '21:00')
    const cases: [number, SpanFields, string][] = [
      [30, fields('20:00', '20:30'), ''],
      [180, fields('20:00', '23:00'), ''],
      [240, fields('20:00', '00:00', true), ''],
      [300, fields('20:00', '01:00', true), ''],
      [1440, fields('20:00', '20:00', true), ''],
      [1445, fields('20:00', '20:05', true), 'Durasi meeting maksimal 24 jam'],
    ]
    for (const [minutes, want, said] of cases) {
      const f = withLength(start, minutes, wib)
      expect([minutes, f, problem(f, at('09:00'))]).toEqual([minutes, want, said])
    }
    expect(withLength(fields('', '21:00'), 60, wib)).toEqual(fields('', '21:00'))
  })

  it('reads nothing from a date or time that does not exist', () => {
    expect(spanTimes(fields('10:00', '11:00', true, '2026-02-30'), wib)).toEqual({ start: null, end: null })
    expect(spanTimes(fields('10:00', '24:00', true), wib)).toEqual({ start: at('10:00'), end: null })
    expect(spanTimes(fields('23:00', '00:30', true, '2026-12-31'), wib).end).toBe(at('00:30', '2027-01-01'))
  })
})
