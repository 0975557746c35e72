import { describe, expect, it } from 'vitest'
import { csvCell, csvText } from '../lib/csv'
import { barWidth, shiftMonth, workingHours } from './reports'
import { putHoliday, shownHolidays } from './org'
import { defaultStart, portalInvitation, workDaysText } from './portal'
import { loadDocument } from '../docs/load'
import { toUnix, zoneOf } from '../time/zone'
import type { PortalMeeting } from '../api/types'

describe('CSV cells', () => {
  it.each([
    ['=SUM(A1)', `"'=SUM(A1)"`],
    ['+62 811', `"'+62 811"`],
    ['-5', `"'-5"`],
    ['@user', `"'@user"`],
    ['\tx', `"'\tx"`],
    ['a "b"', '"a ""b"""'],
    ['biasa', '"biasa"'],
  ])('%j', (value, cell) => expect(csvCell(value)).toBe(cell))
  it('starts with the byte-order mark and joins rows with CRLF', () => {
    expect(csvText([['a'], ['b']])).toBe('\ufeff"a"\r\n"b"')
  })
})

describe('reports', () => {
  const org = { work_days: [1, 2, 3, 4, 5], holidays: [] as { date: string; name: string }[], work_start: '08:00', work_end: '17:00' }
  it('counts working days minus holidays times the day length', () => {
    expect(workingHours('2026-12', org)).toBe(23 * 9)
    expect(workingHours('2026-12', { ...org, holidays: [{ date: '2026-12-25', name: 'Natal' }] })).toBe(22 * 9)
  })
  it('divides by at least one hour', () => {
    expect(workingHours('2026-12', { ...org, work_days: [] })).toBe(1)
    expect(workingHours('2026-12', { ...org, work_days: [1], work_end: '08:00' })).toBe(4)
  })
  it('moves across years', () => {
    expect(shiftMonth('2026-12', 1)).toBe('2027-01')
    expect(shiftMonth('2026-01', -1)).toBe('2025-12')
  })
  it('draws a thin bar for any hours', () => {
    expect(barWidth(0.001, 0.5)).toBe(1.5)
    expect(barWidth(0, 0)).toBe(0)
    expect(barWidth(0.5, 3)).toBe(50)
  })
})

describe('holidays', () => {
  it('replaces a holiday of the same date and keeps dates sorted', () => {
    let list = putHoliday([], '2027-03-20', 'Nyepi')
    list = putHoliday(list, '2027-01-01', 'Tahun Baru')
    list = putHoliday(list, '2027-03-20', 'Hari Suci Nyepi')
    expect(list).toEqual([{ date: '2027-01-01', name: 'Tahun Baru' }, { date: '2027-03-20', name: 'Hari Suci Nyepi' }])
  })
  it('lists only this year on', () => {
    expect(shownHolidays([{ date: '2025-08-17', name: 'lama' }, { date: '2026-01-01', name: 'baru' }], 2026)).toEqual([{ date: '2026-01-01', name: 'baru' }])
  })
})

describe('portal', () => {
  it.each([
    [[1, 2, 3, 4, 5], 'Sen–Jum'],
    [[5, 3, 1], 'Sen, Rab, Jum'],
    [[6], 'Sab'],
  ])('working days %j', (days, text) => expect(workDaysText(days)).toBe(text))
  it('starts on the next half hour at least an hour ahead', () => {
    expect(defaultStart(0)).toBe(3600)
    expect(defaultStart(1)).toBe(5400)
  })
  it("invites to the meeting's time, with the day of an end past midnight", () => {
    const wib = zoneOf('WIB')
    const start = toUnix('2026-12-22', '23:30', wib)!
    const meeting = { status: 'confirmed', start_at: start, end_at: start + 3600, join_url: 'https://zoom.us/j/123456789', zoom_id: '123456789', passcode: null } as PortalMeeting
    expect(portalInvitation('Rapat malam', meeting, wib)).toBe(
      'Rapat malam\nSelasa, 22 Desember 2026\n23:30–00:30 WIB\nSelesai keesokan harinya (Rabu, 23 Desember 2026)\n\nGabung Zoom Meeting\nhttps://zoom.us/j/123456789\nMeeting ID: 123 456 789',
    )
    expect(portalInvitation('Rapat pagi', { ...meeting, start_at: start - 14 * 3600, end_at: start - 13 * 3600 }, wib).split('\n').slice(0, 4)).toEqual([
      'Rapat pagi',
      'Selasa, 22 Desember 2026',
      '09:30–10:30 WIB',
      '',
    ])
  })
})

describe('documentation gate', () => {
  const answer = (status: number, body: string) => (async () => new Response(body, { status })) as unknown as typeof fetch
  it('shows the server refusal, else the status', async () => {
    await expect(loadDocument('x', answer(401, '{"error":"Token API tidak dikenal"}'))).rejects.toThrow('Token API tidak dikenal')
    await expect(loadDocument('x', answer(404, 'tidak ada'))).rejects.toThrow('Token ditolak (404)')
    await expect(loadDocument('x', answer(200, '{"openapi":"3.1.0"}'))).resolves.toEqual({ openapi: '3.1.0' })
  })
})

describe('backup', async () => {
  const { base64Of, fileNameOf, sizeText } = await import('./backup')
  it('encodes a file over 32 KiB once, with no padding in the middle', () => {
    const bytes = new Uint8Array(70001).map((_, i) => (i * 7) % 256)
    const text = base64Of(bytes)
    expect(text).toBe(Buffer.from(bytes).toString('base64'))
    expect(text.slice(0, -2)).not.toContain('=')
  })
  it.each([
    ['attachment; filename=tavro-2026.qxbk; size=1', 'tavro-2026.qxbk'],
    ['attachment', 'tavro-meeting.qxbk'],
    [null, 'tavro-meeting.qxbk'],
  ])('file name of %j', (header, name) => expect(fileNameOf(header)).toBe(name))
  it('sizes in KB rounded up, MB above 1 MiB', () => {
    expect(sizeText(1500)).toBe('2 KB')
    expect(sizeText(3 * 1048576)).toBe('3,0 MB')
  })
})
