// The document's meetings looked up the ways the pages need them. The document is replaced whole
// on every read, so each lookup is built at most once per document, and only when a page asks
// for it: a poll with a year of meetings costs one pass for the days, not one per view and cell.
import type { Bootstrap, Meeting } from '../api/types'
import { dateKey, kDay, zoneOf, type Zone } from '../time/zone'

export interface DocIndex {
  readonly zone: Zone
  readonly byId: Map<string, Meeting>
  /** Meetings on the board (neither cancelled nor failed) per day they touch, by start. */
  readonly byDay: Map<string, Meeting[]>
  readonly bySeries: Map<string, Meeting[]>
  /** Confirmed meetings running in Zoom, earliest start first. */
  readonly live: Meeting[]
  /** Every division named by a meeting or a request, as typed. */
  readonly divisions: Set<string>
  readonly meetings: Meeting[]
}

/** A meeting lasting longer than this many days is filed under its first ones only. */
const kMaxDaysSpanned = 400

/** Day numbers (days since 1970-01-01 in the zone) a meeting belongs to, as the board counts. */
function dayNumbers(m: Meeting, offset: number): [number, number] {
  const first = Math.floor((m.start_at + offset) / kDay)
  // A day holds the meeting when it starts before the day ends and ends after it begins.
  const last = Math.min(Math.ceil((m.end_at + offset) / kDay) - 1, first + kMaxDaysSpanned)
  return [first, last]
}

/** The day keys a meeting belongs to: it starts before the day ends and ends after it begins. */
export function daysOf(m: Meeting, zone: Zone): string[] {
  const [first, last] = dayNumbers(m, zone.offset)
  const out: string[] = []
  for (let d = first; d <= last; d++) out.push(dateKey(d * kDay - zone.offset, zone))
  return out
}

const byStart = (a: Meeting, b: Meeting) => a.start_at - b.start_at

function once<T>(make: () => T): () => T {
  let value: T | undefined
  let made = false
  return () => {
    if (!made) {
      value = make()
      made = true
    }
    return value as T
  }
}

const built = new WeakMap<Bootstrap, DocIndex>()

/** The index of a document, made on its first use and kept while the document lives. */
export function indexOf(doc: Bootstrap): DocIndex {
  let index = built.get(doc)
  if (!index) {
    index = buildIndex(doc)
    built.set(doc, index)
  }
  return index
}

export function buildIndex(doc: Bootstrap): DocIndex {
  const zone = zoneOf(doc.org?.timezone)
  const meetings = doc.meetings
  const byId = once(() => new Map(meetings.map((m) => [m.id, m])))
  const byDay = once(() => {
    const days = new Map<number, Meeting[]>()
    for (const m of meetings) {
      if (m.status === 'cancelled' || m.status === 'failed') continue
      const [first, last] = dayNumbers(m, zone.offset)
      for (let d = first; d <= last; d++) {
        const list = days.get(d)
        if (list) list.push(m)
        else days.set(d, [m])
      }
    }
    const out = new Map<string, Meeting[]>()
    for (const [d, list] of days) out.set(dateKey(d * kDay - zone.offset, zone), list.sort(byStart))
    return out
  })
  const bySeries = once(() => {
    const out = new Map<string, Meeting[]>()
    for (const m of meetings) {
      if (!m.series_id) continue
      const list = out.get(m.series_id)
      if (list) list.push(m)
      else out.set(m.series_id, [m])
    }
    for (const list of out.values()) list.sort(byStart)
    return out
  })
  const live = once(() =>
    meetings
      .filter((m) => m.status === 'confirmed' && m.execution === 'live')
      .sort((a, b) => (a.actual_start ?? a.start_at) - (b.actual_start ?? b.start_at)),
  )
  const divisions = once(() => new Set([...meetings.map((m) => m.division), ...doc.requests.map((r) => r.data.division)]))
  return {
    zone,
    meetings,
    get byId() {
      return byId()
    },
    get byDay() {
      return byDay()
    },
    get bySeries() {
      return bySeries()
    },
    get live() {
      return live()
    },
    get divisions() {
      return divisions()
    },
  }
}

/**
 * Up to `n` confirmed meetings that have not ended (not ended in Zoom, end after now), earliest
 * start first: one pass that keeps the `n` earliest, so that no sort of the year is needed.
 */
export function nextMeetings(index: DocIndex, now: number, n: number): Meeting[] {
  const out: Meeting[] = []
  for (const m of index.meetings) {
    if (m.status !== 'confirmed' || m.execution === 'ended' || m.end_at <= now) continue
    if (out.length === n && m.start_at >= out[n - 1].start_at) continue
    let i = out.length
    while (i > 0 && out[i - 1].start_at > m.start_at) i--
    out.splice(i, 0, m)
    if (out.length > n) out.pop()
  }
  return out
}

/** The meetings of a day on the board, before hidden hosts and the search are applied. */
export function meetingsOnDay(index: DocIndex, key: string): Meeting[] {
  return index.byDay.get(key) ?? []
}
