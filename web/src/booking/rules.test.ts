import { describe, expect, it } from 'vitest'
import type { MeetingInput, Org, Policy } from '../api/types'
import { toUnix, zoneOf } from '../time/zone'
import { checkText, fieldProblem, holidayDates, workHoursProblem, type RepeatForm } from './rules'
import { bodyOf, defaultStart, firstValues, recurrenceOf } from './form'

const wib = zoneOf('WIB')
const org: Org = {
  name: 'PT', timezone: 'WIB', work_start: '07:00', work_end: '18:00', work_days: [1, 2, 3, 4, 5], enforce_hours: true,
  holidays: [{ date: '2026-01-05', name: 'Tahun Baru' }],
}
const policy: Policy = { before_minutes: 10, after_minutes: 10, horizon_days: 90 }
const at = (d: string, hm: string) => toUnix(d, hm, wib)!

describe('work hours', () => {
  it('mirrors the server: holiday first, then work day, then the hours of one day', () => {
    const cases: [string, string, string, string, string | null][] = [
      ['2026-01-06', '07:00', '2026-01-06', '18:00', null],
      ['2026-01-06', '06:59', '2026-01-06', '08:00', 'Di luar jam kerja 07:00–18:00 WIB'],
      ['2026-01-06', '17:00', '2026-01-06', '18:01', 'Di luar jam kerja 07:00–18:00 WIB'],
      ['2026-01-10', '10:00', '2026-01-10', '11:00', 'Sabtu, 10 Januari 2026 bukan hari kerja'],
      ['2026-01-05', '10:00', '2026-01-05', '11:00', 'Senin, 5 Januari 2026 adalah hari libur (Tahun Baru)'],
      ['2026-01-06', '17:00', '2026-01-07', '00:00', 'Di luar jam kerja 07:00–18:00 WIB'],
    ]
    for (const [d1, t1, d2, t2, want] of cases) expect(workHoursProblem(org, at(d1, t1), at(d2, t2), wib)).toBe(want)
    expect(workHoursProblem({ ...org, enforce_hours: false }, at('2026-01-05', '03:00'), at('2026-01-05', '04:00'), wib)).toBeNull()
  })
})

describe('holidays in a series', () => {
  const holidays = [
    { date: '2026-12-25', name: 'Natal' },
    { date: '2027-01-01', name: 'Tahun Baru' },
    { date: '2026-12-24', name: 'Cuti bersama' },
  ]
  it('names each date of the series that falls on a saved holiday, in the series order, by the local date', () => {
    const weekly = ['2026-12-18', '2026-12-25', '2027-01-01', '2027-01-08'].map((d) => ({ start_at: at(d, '09:00') }))
    expect(holidayDates(weekly, holidays, wib)).toEqual([
      { date: '2026-12-25', name: 'Natal' },
      { date: '2027-01-01', name: 'Tahun Baru' },
    ])
    // 23:30 WIB on the 24th is already the 25th in WIT.
    const late = [{ start_at: at('2026-12-24', '23:30') }]
    expect(holidayDates(late, holidays, wib)).toEqual([{ date: '2026-12-24', name: 'Cuti bersama' }])
    expect(holidayDates(late, holidays, zoneOf('WIT'))).toEqual([{ date: '2026-12-25', name: 'Natal' }])
    expect(holidayDates(weekly, [], wib)).toEqual([])
  })
})

describe('time checks', () => {
  const now = at('2026-01-06', '10:00')
  const repeat: RepeatForm = { on: true, kind: 'weekly', interval: 1, weekdays: [], endBy: 'count', count: 4, until: '' }
  const base = { now, policy, org: { ...org, enforce_hours: false }, zone: wib, startDate: '2026-01-06', repeat: null }
  it('gives the first problem', () => {
    expect(checkText({ ...base, start: null, end: at('2026-01-06', '11:00') })).toBe('Isi tanggal dan jam yang valid')
    expect(checkText({ ...base, start: at('2026-01-06', '11:00'), end: at('2026-01-06', '11:00') })).toBe('Jam selesai harus setelah jam mulai')
    expect(checkText({ ...base, start: now - 5, end: now + 3600 })).toBe('')
    expect(checkText({ ...base, start: now - 6, end: now + 3600 })).toBe('Waktu mulai sudah lewat')
    expect(checkText({ ...base, start: now + 90 * 86400, end: now + 90 * 86400 + 60 })).toBe('')
    expect(checkText({ ...base, start: now + 90 * 86400 + 60, end: now + 90 * 86400 + 120 })).toMatch(/90 hari/)
    const s = at('2026-01-06', '11:00')
    expect(checkText({ ...base, start: s, end: s + 3600, repeat: { ...repeat, endBy: 'until' } })).toBe('Isi tanggal akhir pengulangan')
    expect(checkText({ ...base, start: s, end: s + 3600, repeat: { ...repeat, count: 1 } })).toBe('Pengulangan minimal 2 kali')
    expect(checkText({ ...base, start: s, end: s + 3600, repeat: { ...repeat, kind: 'daily', interval: 13 } })).toBe('Interval pengulangan 1–12')
    expect(checkText({ ...base, start: s, end: s + 3600, repeat: { ...repeat, on: false, count: 1 } })).toBe('')
  })
})

describe('fields', () => {
  const f = (over: Partial<MeetingInput>): MeetingInput => ({ ...firstValues({}, 0), topic: 'Rapat', division: 'IT', requester: 'Sari', pic: 'Budi', ...over })
  it('counts bytes and tests trimmed blanks', () => {
    expect(fieldProblem(f({}), policy, false)).toBe('')
    expect(fieldProblem(f({ topic: '   ' }), policy, false)).toMatch(/Judul meeting wajib/)
    expect(fieldProblem(f({ topic: 'é'.repeat(100) }), policy, false)).toBe('')
    expect(fieldProblem(f({ topic: 'é'.repeat(100) + 'x' }), policy, false)).toMatch(/terlalu panjang/)
    expect(fieldProblem(f({ division: 'x'.repeat(101) }), policy, false)).toMatch(/Divisi terlalu panjang/)
    expect(fieldProblem(f({ agenda: 'x'.repeat(2000) }), policy, false)).toBe('')
    expect(fieldProblem(f({ participants: 0 }), policy, false)).toMatch(/peserta/)
  })
  it('allows passcodes of letters, digits and @ - _ * only', () => {
    expect(fieldProblem(f({ custom_passcode: 'aZ9@-_*' }), policy, false)).toBe('')
    for (const bad of ['a.b', 'a b', 'é', '12345678901']) expect(fieldProblem(f({ custom_passcode: bad }), policy, false)).toMatch(/Passcode/)
  })
  it('checks the start method rules', () => {
    expect(fieldProblem(f({ start_method: 'before_host', waiting_room: false }), { ...policy, before_minutes: 4 }, false)).toMatch(/jeda awal minimal 5/)
    expect(fieldProblem(f({ start_method: 'alternative', alternative_host: 'a@x.id;b@x.id' }), policy, false)).toMatch(/alternative host/)
    expect(fieldProblem(f({ start_method: 'it', alternative_host: 'a;b' }), policy, false)).toBe('')
  })
})

describe('form values', () => {
  it('starts at the next half hour at least 15 minutes ahead', () => {
    const now = at('2026-01-06', '10:10')
    expect(defaultStart(now)).toBe(at('2026-01-06', '10:30'))
    expect(defaultStart(at('2026-01-06', '10:16'))).toBe(at('2026-01-06', '11:00'))
  })
  it('moves a template to the future keeping its length, without its host', () => {
    const now = at('2026-01-06', '10:10')
    const template = { ...firstValues({}, 0), host_id: 'h1', start_at: at('2026-01-01', '09:00'), end_at: at('2026-01-01', '10:30') }
    const v = firstValues({ template: template as never }, now)
    expect([v.host_id, v.start_at, v.end_at - v.start_at]).toEqual(['', at('2026-01-06', '10:30'), 5400])
  })
  it('sends a sorted weekly rule and a trimmed passcode', () => {
    expect(recurrenceOf({ on: true, kind: 'weekly', interval: 2, weekdays: [5, 1], endBy: 'until', count: 4, until: '2026-02-01' })).toEqual({
      kind: 'weekly', interval: 2, weekdays: [1, 5], count: null, until: '2026-02-01',
    })
    expect(recurrenceOf({ on: true, kind: 'daily', interval: 1, weekdays: [3], endBy: 'count', count: 5, until: '' })?.weekdays).toEqual([])
    expect(bodyOf(firstValues({}, 0)).custom_passcode).toBeNull()
    expect(bodyOf({ ...firstValues({}, 0), custom_passcode: ' ab1 ' }).custom_passcode).toBe('ab1')
  })
})
