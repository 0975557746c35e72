import { describe, expect, it } from 'vitest'
import type { Bootstrap, Meeting } from '../api/types'
import { addDays, midnight, toUnix, zoneOf } from '../time/zone'
import { onDay } from './layout'
import { buildIndex, daysOf, meetingsOnDay, nextMeetings } from './index'

const wib = zoneOf('WIB')
const day = '2026-12-14'
const at = (d: string, hm: string) => toUnix(d, hm, wib)!
let n = 0
function meeting(from: number, to: number, over: Partial<Meeting> = {}): Meeting {
  return { id: `m${++n}`, start_at: from, end_at: to, status: 'confirmed', execution: 'scheduled', host_id: 'h1', division: 'Finance', series_id: null, ...over } as Meeting
}
const doc = (meetings: Meeting[], divisions: string[] = []) =>
  ({ org: { timezone: 'WIB' }, meetings, requests: divisions.map((d) => ({ data: { division: d } })) }) as unknown as Bootstrap

describe('the document index', () => {
  it('files each meeting under every day it touches, as the board counts days', () => {
    const cases = [
      meeting(at(day, '09:00'), at(day, '10:00')),
      meeting(at(day, '23:00'), at(addDays(day, 1), '01:00')),
      meeting(at(day, '22:00'), at(addDays(day, 1), '00:00')),
      meeting(at(addDays(day, -1), '20:00'), at(addDays(day, 2), '08:00')),
      meeting(at(day, '00:00'), at(day, '00:00')),
      meeting(at(day, '09:00'), at(day, '09:00')),
    ]
    for (const m of cases) {
      const keys = daysOf(m, wib)
      for (let i = -2; i <= 3; i++) {
        const key = addDays(day, i)
        expect(keys.includes(key), `${m.id} on ${key}`).toBe(onDay(m, midnight(key, wib)))
      }
    }
  })

  it('keeps cancelled and failed meetings off the days, sorted by start; finds by id and series', () => {
    const late = meeting(at(day, '15:00'), at(day, '16:00'), { series_id: 's' })
    const early = meeting(at(day, '08:00'), at(day, '09:00'), { series_id: 's' })
    const gone = meeting(at(day, '10:00'), at(day, '11:00'), { status: 'cancelled' })
    const failed = meeting(at(day, '11:00'), at(day, '12:00'), { status: 'failed', division: 'Legal' })
    const index = buildIndex(doc([late, early, gone, failed], ['Sekretariat']))
    expect(meetingsOnDay(index, day).map((m) => m.id)).toEqual([early.id, late.id])
    expect(meetingsOnDay(index, addDays(day, 1))).toEqual([])
    expect(index.byId.get(gone.id)).toBe(gone)
    expect(index.byDay).toBe(index.byDay)
    expect(index.bySeries.get('s')?.map((m) => m.id)).toEqual([early.id, late.id])
    expect([...index.divisions].sort()).toEqual(['Finance', 'Legal', 'Sekretariat'])
  })

  it('gives the next confirmed meetings that have not ended, a running long one included', () => {
    const now = at(day, '12:00')
    const allDay = meeting(at(addDays(day, -1), '13:00'), at(day, '12:30'))
    const ended = meeting(at(day, '11:00'), at(day, '13:00'), { execution: 'ended' })
    const over = meeting(at(day, '10:00'), at(day, '11:00'))
    const soon = meeting(at(day, '12:30'), at(day, '13:00'))
    const pending = meeting(at(day, '12:40'), at(day, '13:00'), { status: 'pending' })
    const later = [1, 2, 3, 4, 5].map((h) => meeting(at(day, '13:00') + h * 3600, at(day, '14:00') + h * 3600))
    const index = buildIndex(doc([...later, pending, soon, over, ended, allDay]))
    expect(nextMeetings(index, now, 5).map((m) => m.id)).toEqual([allDay.id, soon.id, ...later.slice(0, 3).map((m) => m.id)])
    expect(nextMeetings(index, now, 1).map((m) => m.id)).toEqual([allDay.id])
    expect(nextMeetings(index, at(addDays(day, 1), '00:00'), 5)).toEqual([])
  })
})
