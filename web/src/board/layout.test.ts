import { describe, expect, it } from 'vitest'
import type { Meeting } from '../api/types'
import { midnight, toUnix, zoneOf } from '../time/zone'
import {
  continuedBeforeBoard, kBoardPx, layoutRows, onDay, outsideBoard, readHiddenHosts, revealShift, scrollTarget, slotAt, slotBooking, weekAddStart, xOf,
} from './layout'

const wib = zoneOf('WIB')
const day = '2026-12-14'
const d0 = midnight(day, wib)
const at = (hm: string) => toUnix(day, hm, wib)!
const m = (id: string, from: string, to: string): Meeting => ({ id, start_at: at(from), end_at: at(to) }) as Meeting

describe('day board geometry', () => {
  it('places times at 108 px per hour from 06:00, clamped to the board', () => {
    expect(xOf(at('06:00'), d0)).toBe(0)
    expect(xOf(at('07:30'), d0)).toBe(162)
    expect(xOf(at('05:00'), d0)).toBe(0)
    expect(xOf(at('23:00'), d0)).toBe(kBoardPx)
  })

  it('puts overlapping meetings in new rows and reuses a row that has ended', () => {
    const rows = layoutRows([m('a', '09:00', '10:00'), m('b', '09:30', '10:30'), m('c', '10:00', '11:00')])
    expect(rows.map((r) => r.map((x) => x.id))).toEqual([['a', 'c'], ['b']])
    expect(layoutRows([])).toEqual([])
  })

  it('counts a meeting on each day it touches, and the ones off the board', () => {
    const overnight = m('n', '23:00', '23:59')
    overnight.end_at += 3600
    expect(onDay(overnight, d0)).toBe(true)
    expect(onDay(overnight, d0 + 86400)).toBe(true)
    expect(onDay(m('e', '00:00', '00:00'), d0 + 86400)).toBe(false)
    expect(outsideBoard([m('a', '05:00', '06:00'), m('b', '05:00', '07:00'), m('c', '22:30', '23:00'), m('d', '22:00', '22:30')], d0)).toBe(3)
  })

  it("leaves off the board only a meeting's part after midnight that ends by 06:00", () => {
    const next = d0 + 86400
    const from = (start: number, hours: number) => ({ id: 'x', start_at: start, end_at: start + hours * 3600 }) as Meeting
    const cases: [Meeting, number, boolean][] = [
      [from(at('23:30'), 1), next, true],
      [from(at('23:30'), 6.5), next, true],
      [from(at('23:30'), 7), next, false],
      // its own day keeps its block, as does a meeting of the small hours that starts that day
      [from(at('23:30'), 1), d0, false],
      [m('a', '04:00', '05:00'), d0, false],
    ]
    for (const [meeting, dayStart, off] of cases) expect([meeting, dayStart, continuedBeforeBoard(meeting, dayStart)]).toEqual([meeting, dayStart, off])
    // It still counts among those outside the board's hours.
    expect(outsideBoard([from(at('23:30'), 1)], next)).toBe(1)
  })

  it('picks the half-hour slot under the pointer', () => {
    expect(slotAt(0, d0)).toBe(at('06:00'))
    expect(slotAt(53, d0)).toBe(at('06:00'))
    expect(slotAt(54, d0)).toBe(at('06:30'))
    expect(slotAt(108 * 3 + 60, d0)).toBe(at('09:30'))
  })

  it('books a slot, moving one already begun past now and refusing a passed one', () => {
    const now = at('10:10')
    expect(slotBooking(at('09:30'), now)).toEqual({ kind: 'passed' })
    // began ten minutes ago: the next five-minute mark after now plus five minutes
    expect(slotBooking(at('10:00'), now)).toEqual({ kind: 'book', start: at('10:15'), end: at('11:15') })
    expect(slotBooking(at('10:00'), at('10:12'))).toEqual({ kind: 'book', start: at('10:20'), end: at('11:20') })
    expect(slotBooking(at('11:00'), now)).toEqual({ kind: 'book', start: at('11:00'), end: at('12:00') })
  })

  it('chooses the week add time on the day of its column, or none late in the evening, and the scroll position', () => {
    const cases: [string, string | null][] = [
      ['08:00', '09:00'],
      ['09:10', '10:00'],
      ['09:30', '10:00'],
      ['22:20', '23:00'],
      ['22:50', '23:30'],
      ['23:00', '23:30'],
      ['23:00:01', null],
      ['23:10', null],
    ]
    for (const [clock, want] of cases) {
      const now = at(clock.slice(0, 5)) + Number(clock.slice(6) || 0)
      expect([clock, weekAddStart(d0, now)]).toEqual([clock, want === null ? null : at(want)])
    }
    // The next day's column still books at its 09:00.
    expect(weekAddStart(d0 + 86400, at('23:10'))).toBe(d0 + 86400 + 9 * 3600)
    expect(scrollTarget(d0, at('12:00'), false)).toBe(162)
    expect(scrollTarget(d0, at('12:00'), true)).toBe(5 * 108)
    expect(scrollTarget(d0, at('07:30'), true)).toBe(108)
  })

  it('scrolls a focused block wholly into the hours beside the lane names', () => {
    // block left and right, the room from and to, the shift
    const cases: [number, number, number, number, number][] = [
      [300, 400, 200, 900, 0],
      [150, 250, 200, 900, -50],
      [850, 950, 200, 900, 50],
      [100, 1200, 200, 900, -100],
      [300, 1200, 200, 900, 100],
      [200, 900, 200, 900, 0],
    ]
    for (const [left, right, from, to, shift] of cases) expect([left, right, revealShift(left, right, from, to)]).toEqual([left, right, shift])
  })

  it('reads the hidden hosts leniently', () => {
    expect(readHiddenHosts('["a","b"]')).toEqual(['a', 'b'])
    for (const bad of [null, '', '{', '{"a":1}', '5']) expect(readHiddenHosts(bad)).toEqual([])
  })
})
