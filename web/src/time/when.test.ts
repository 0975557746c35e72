import { describe, expect, it } from 'vitest'
import { addDays, toUnix, zoneOf } from './zone'
import { continuesInto, daysLater, endNote, spanOnDay, spanText, startOnDay } from './when'

const wib = zoneOf('WIB')
const day = '2026-12-22' // a Tuesday
const at = (hm: string, d = day, zone = wib) => toUnix(d, hm, zone)!

describe('a meeting time that may end on a later day', () => {
  it.each([
    // start, end (its date), compact span, the end's note
    ['09:00', ['10:00', day], '09:00–10:00', ''],
    ['23:00', ['23:59', day], '23:00–23:59', ''],
    ['23:30', ['00:30', addDays(day, 1)], '23:30–00:30 (+1\u00a0hari)', 'Selesai keesokan harinya (Rabu, 23 Desember 2026)'],
    // An end at midnight is on the next date, as the forms mark it.
    ['23:00', ['00:00', addDays(day, 1)], '23:00–00:00 (+1\u00a0hari)', 'Selesai keesokan harinya (Rabu, 23 Desember 2026)'],
    // A whole day of 24 hours.
    ['09:00', ['09:00', addDays(day, 1)], '09:00–09:00 (+1\u00a0hari)', 'Selesai keesokan harinya (Rabu, 23 Desember 2026)'],
    // A meeting made in Zoom may last longer.
    ['20:00', ['08:00', addDays(day, 3)], '20:00–08:00 (+3\u00a0hari)', 'Selesai Jumat, 25 Desember 2026'],
  ] as const)('%s–%s', (from, [to, toDay], span, note) => {
    const [s, e] = [at(from), at(to, toDay)]
    expect(spanText(s, e, wib)).toBe(span)
    expect(endNote(s, e, wib)).toBe(note)
  })

  it('puts the zone before the count of days', () => {
    expect(spanText(at('23:30'), at('00:30', addDays(day, 1)), wib, true)).toBe('23:30–00:30 WIB (+1\u00a0hari)')
    expect(spanText(at('09:00'), at('10:00'), wib, true)).toBe('09:00–10:00 WIB')
  })

  it("counts days in the organisation's zone", () => {
    // 23:30–00:30 in Jakarta is 00:30–01:30 in Makassar, within one day.
    const [s, e] = [at('23:30'), at('00:30', addDays(day, 1))]
    const wita = zoneOf('WITA')
    expect(daysLater(s, e, wib)).toBe(1)
    expect(daysLater(s, e, wita)).toBe(0)
    expect(spanText(s, e, wita)).toBe('00:30–01:30')
    expect(endNote(s, e, wita)).toBe('')
    expect(daysLater(at('10:00'), at('09:00'), wib)).toBe(0)
  })

  it('reads as the meeting going on, on each later day it touches', () => {
    const [s, e] = [at('23:30'), at('00:30', addDays(day, 1))]
    const next = addDays(day, 1)
    expect([continuesInto(s, day, wib), continuesInto(s, next, wib)]).toEqual([false, true])
    expect([spanOnDay(s, e, day, wib), spanOnDay(s, e, next, wib)]).toEqual(['23:30–00:30 (+1\u00a0hari)', 's.d.\u00a000:30'])
    expect([startOnDay(s, e, day, wib), startOnDay(s, e, next, wib)]).toEqual(['23:30', 's.d.\u00a000:30'])
    // A day it runs through names the day it ends.
    const long = at('08:00', addDays(day, 2))
    expect([spanOnDay(s, long, next, wib), spanOnDay(s, long, addDays(day, 2), wib)]).toEqual(['s.d.\u00a024 Des 08:00', 's.d.\u00a008:00'])
    // Within one day nothing changes.
    expect([spanOnDay(at('09:00'), at('10:00'), day, wib), startOnDay(at('09:00'), at('10:00'), day, wib)]).toEqual(['09:00–10:00', '09:00'])
  })
})
