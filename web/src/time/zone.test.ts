import { describe, expect, it } from 'vitest'
import {
  addDays, addMonths, dateKey, dayAndLongDate, hhmm, midnight, mondayOf, parseKey, shortDate, toUnix, weekday, zoneOf,
} from './zone'
import { duration, timeSince, timeUntil } from './format'

const wib = zoneOf('WIB')
const wit = zoneOf('WIT')

describe('organisation zone', () => {
  it('maps setting names to fixed offsets, anything else to WIB', () => {
    expect([zoneOf('WIB').offset, zoneOf('WITA').offset, zoneOf('WIT').offset]).toEqual([25200, 28800, 32400])
    for (const other of ['', 'UTC', 'wib', null, undefined]) expect(zoneOf(other).name).toBe('WIB')
    expect(zoneOf('WITA').label).toBe('UTC+8')
  })

  it('turns typed dates and times into Unix seconds and back, whatever the browser zone', () => {
    // 2026-12-14 09:30 WIB = 02:30 UTC
    const t = toUnix('2026-12-14', '09:30', wib)
    expect(t).toBe(Date.UTC(2026, 11, 14, 2, 30) / 1000)
    expect(hhmm(t!, wib)).toBe('09:30')
    expect(hhmm(t!, wit)).toBe('11:30')
    expect(dateKey(t!, wib)).toBe('2026-12-14')
    // 23:30 WIB is already the next day in WIT
    const late = toUnix('2026-12-14', '23:30', wib)!
    expect(dateKey(late, wit)).toBe('2026-12-15')
    expect(midnight('2026-12-15', wit)).toBe(Date.UTC(2026, 11, 14, 15, 0) / 1000)
  })

  it('refuses dates and times that do not exist', () => {
    for (const [d, tm] of [
      ['2026-02-30', '10:00'],
      ['2026-13-01', '10:00'],
      ['26-01-01', '10:00'],
      ['2026-01-01', '24:00'],
      ['2026-01-01', '9:00'],
      ['', ''],
    ]) expect(toUnix(d, tm, wib)).toBeNull()
    expect(parseKey('2028-02-29')).toEqual([2028, 2, 29])
    expect(parseKey('2027-02-29')).toBeNull()
  })

  it('walks days, weeks and months across year ends', () => {
    expect(addDays('2026-12-31', 1)).toBe('2027-01-01')
    expect(addDays('2026-03-01', -1)).toBe('2026-02-28')
    expect(weekday('2026-12-14')).toBe(1) // a Monday
    expect(weekday('2026-12-20')).toBe(7)
    expect(mondayOf('2026-12-20')).toBe('2026-12-14')
    expect(mondayOf('2027-01-01')).toBe('2026-12-28')
    expect(addMonths('2026-12-14', 1)).toBe('2027-01-01')
    expect(addMonths('2026-01-31', -1)).toBe('2025-12-01')
  })

  it('writes Indonesian day and month names', () => {
    expect(dayAndLongDate('2026-12-14')).toBe('Senin, 14 Desember 2026')
    expect(dayAndLongDate('2026-08-16')).toBe('Minggu, 16 Agustus 2026')
    expect(shortDate('2026-08-16')).toBe('16 Agu')
  })
})

describe('durations and relative times', () => {
  it('formats durations', () => {
    const cases: [number, string][] = [
      [0, '0 mnt'],
      [45, '45 mnt'],
      [59.6, '1 jam'],
      [60, '1 jam'],
      [90, '1 j 30 mnt'],
      [185, '3 j 5 mnt'],
    ]
    for (const [m, text] of cases) expect(duration(m)).toBe(text)
  })

  it('formats time since', () => {
    const now = toUnix('2026-12-14', '12:00', wib)!
    expect(timeSince(now - 59, now, wib)).toBe('baru saja')
    expect(timeSince(now - 60, now, wib)).toBe('1 menit lalu')
    expect(timeSince(now - 3599, now, wib)).toBe('59 menit lalu')
    expect(timeSince(now - 7200, now, wib)).toBe('2 jam lalu')
    expect(timeSince(now - 86400 - 1800, now, wib)).toBe('13 Des 11:30')
  })

  it('formats time until', () => {
    const now = 1_800_000_000
    expect(timeUntil(now + 60, now)).toBe('sekarang')
    expect(timeUntil(now + 61, now)).toBe('2 menit lagi')
    expect(timeUntil(now + 3599, now)).toBe('60 menit lagi')
    expect(timeUntil(now + 3600 + 60, now)).toBe('1 j 5 mnt lagi')
    expect(timeUntil(now + 7200, now)).toBe('2 jam lagi')
    expect(timeUntil(now + 86400 * 2.4, now)).toBe('2 hari lagi')
  })
})
