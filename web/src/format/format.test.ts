import { describe, expect, it } from 'vitest'
import type { Host, Meeting } from '../api/types'
import { groupZoomId, hostBadge, meetingBadge, sortHosts, statusWord } from './badges'
import { invitationText } from './invitation'
import { csvText } from '../lib/csv'
import { passwordProblem, kNotMixed, kTooShort } from '../lib/password'
import { randomUuid } from '../api/ids'
import { zoneOf, toUnix } from '../time/zone'

const wib = zoneOf('WIB')
const start = toUnix('2026-12-14', '09:00', wib)!

function meeting(over: Partial<Meeting> = {}): Meeting {
  return {
    id: 'm1', topic: 'Rapat anggaran', division: 'Finance', requester: 'Sari', contact: '', pic: 'Budi', agenda: '',
    host_id: 'h1', start_at: start, end_at: start + 3600, participants: 10, start_method: 'it', waiting_room: true,
    alternative_host: '', recording: 'none', mute_on_entry: true, custom_passcode: null, zoom_id: null, join_url: null,
    status: 'confirmed', execution: 'scheduled', source: 'app', created_at: 0, updated_at: 0, revision: 1,
    actual_start: null, actual_end: null, needs_review: false, passcode: null, series_id: null, occurrence_id: null,
    replaces: null, moved_to: null, ...over,
  }
}

function host(over: Partial<Host> = {}): Host {
  return {
    id: 'h1', connection_id: 'c1', name: 'Zoom 1', email: 'z1@x.id', zoom_user_id: 'u', capacity: 100, color: '#2f5fd0',
    enabled: true, health: 'healthy', last_sync: start, unresolved_schedule: false, ...over,
  }
}

describe('badges', () => {
  it('picks the first matching meeting badge', () => {
    const cases: [Partial<Meeting>, number, string, string][] = [
      [{ status: 'failed' }, start - 10, 'Gagal dibuat', 'bad'],
      [{ status: 'cancelled' }, start - 10, 'Dibatalkan', 'muted'],
      [{ status: 'pending' }, start - 10, 'Sedang dibuat di Zoom', 'warn'],
      [{ execution: 'live', needs_review: true }, start + 10, 'Berlangsung', 'live'],
      [{ execution: 'ended' }, start + 10, 'Selesai', 'muted'],
      [{ needs_review: true }, start + 7200, 'Perlu ditinjau', 'warn'],
      [{}, start + 3600, 'Jadwal lewat', 'muted'],
      [{}, start, 'Waktunya mulai', 'info'],
      [{}, start - 1, 'Terjadwal', 'ok'],
    ]
    for (const [over, now, label, tone] of cases) expect(meetingBadge(meeting(over), now)).toEqual({ label, tone })
  })

  it('picks the host badge, stale syncs waiting', () => {
    const now = start + 100
    expect(hostBadge(host({ enabled: false, health: 'error' }), now, 600).label).toBe('Tidak menerima pemesanan')
    expect(hostBadge(host({ health: 'error' }), now, 600)).toEqual({ label: 'Sinkron gagal', tone: 'bad' })
    expect(hostBadge(host({ unresolved_schedule: true }), now, 600).label).toBe('Perlu ditinjau')
    expect(hostBadge(host({ health: 'unknown' }), now, 600).label).toBe('Menunggu sinkron')
  })

  it('judges a sync stale by the limit the document gives, as the booking check does', () => {
    // [limit from the document, seconds since the sync, label]
    const cases: [number | undefined, number, string][] = [
      [600, 600, 'Siap'],
      [600, 601, 'Menunggu sinkron'],
      // An hourly sync period: the hour and its margin.
      [3900, 900, 'Siap'],
      [3900, 3900, 'Siap'],
      [3900, 3901, 'Menunggu sinkron'],
      [3900, 7201, 'Menunggu sinkron'],
      // No document yet: the default period's limit.
      [undefined, 600, 'Siap'],
      [undefined, 601, 'Menunggu sinkron'],
    ]
    for (const [limit, ago, label] of cases) expect(hostBadge(host(), start + ago, limit).label, `${limit} ${ago}`).toBe(label)
  })

  it('has a word for every server value and shows unknown ones unchanged', () => {
    for (const v of ['withdrawn', 'dismissed', 'superseded', 'unknown']) expect(statusWord(v)).not.toBe(v)
    expect(statusWord('odd')).toBe('odd')
  })

  it('groups Zoom ids of 9 to 12 digits', () => {
    expect(groupZoomId('123456789')).toBe('123 456 789')
    expect(groupZoomId('1234567890')).toBe('123 456 7890')
    expect(groupZoomId('12345678901')).toBe('123 4567 8901')
    expect(groupZoomId('12345678')).toBe('12345678')
    expect(groupZoomId('12345678a')).toBe('12345678a')
  })

  it('sorts hosts numerically', () => {
    const names = sortHosts([host({ name: 'Zoom 10' }), host({ name: 'zoom 2' }), host({ name: 'Aula' })]).map((h) => h.name)
    expect(names).toEqual(['Aula', 'zoom 2', 'Zoom 10'])
  })
})

describe('invitation text', () => {
  it('carries the join details when there is a link', () => {
    const text = invitationText(meeting({ join_url: 'https://zoom.us/j/12345678901', zoom_id: '12345678901', passcode: 'a1b2' }), wib)
    expect(text).toBe(
      'Rapat anggaran\nSenin, 14 Desember 2026\n09:00–10:00 WIB\n\nGabung Zoom Meeting\nhttps://zoom.us/j/12345678901\n\nMeeting ID: 123 4567 8901\nPasscode: a1b2\n\nPIC: Budi',
    )
  })
  it('says practice mode without a link', () => {
    expect(invitationText(meeting(), zoneOf('WIT'))).toBe(
      'Rapat anggaran\nSenin, 14 Desember 2026\n11:00–12:00 WIT\n\n(Mode latihan — belum ada link Zoom asli)\n\nPIC: Budi',
    )
  })
  it('says on which day an end past midnight falls', () => {
    const late = toUnix('2026-12-14', '23:30', wib)!
    expect(invitationText(meeting({ start_at: late, end_at: late + 3600 }), wib)).toBe(
      'Rapat anggaran\nSenin, 14 Desember 2026\n23:30–00:30 WIB\nSelesai keesokan harinya (Selasa, 15 Desember 2026)\n\n(Mode latihan — belum ada link Zoom asli)\n\nPIC: Budi',
    )
  })
})

describe('csv', () => {
  it('quotes every cell and defuses formula starts', () => {
    expect(csvText([['a', 'say "hi"'], ['=1+1', '+x', '@y', '-3', '\tz', 'ok']])).toBe(
      '\ufeff"a","say ""hi"""\r\n"\'=1+1","\'+x","\'@y","\'-3","\'\tz","ok"',
    )
  })
})

describe('password rule', () => {
  it('mirrors the server', () => {
    const cases: [string, string | null][] = [
      ['abcdefg', kTooShort],
      ['abcdefgh', kNotMixed],
      ['12345678', kNotMixed],
      ['abcdefg1', null],
      ['!!!!!!!!', null],
      ['éééééé1é', null],
      ['a1'.repeat(100), null],
      ['a1'.repeat(100) + 'x', kTooShort],
    ]
    for (const [p, want] of cases) expect(passwordProblem(p)).toBe(want)
  })
})

describe('idempotency keys', () => {
  it('are version-4 UUIDs made without randomUUID', () => {
    const seen = new Set<string>()
    for (let i = 0; i < 50; i++) {
      const id = randomUuid()
      expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/)
      seen.add(id)
    }
    expect(seen.size).toBe(50)
  })
})
