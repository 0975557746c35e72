// The booking dialog's first values and the body it sends.
import type { Meeting, MeetingInput, Recurrence } from '../api/types'
import type { BookingIntent } from '../stores/dialogs'
import type { RepeatForm } from './rules'

export type IntentKind = 'meeting' | 'request' | 'requestOnly' | 'template' | 'blank'

export function intentKind(i: BookingIntent): IntentKind {
  if (i.meeting) return 'meeting'
  if (i.request) return 'request'
  if (i.requestOnly) return 'requestOnly'
  if (i.template) return 'template'
  return 'blank'
}

/** The next full half hour at least 15 minutes ahead. */
export function defaultStart(now: number): number {
  return Math.ceil((now + 900) / 1800) * 1800
}

function inputOf(m: MeetingInput): MeetingInput {
  return {
    topic: m.topic,
    division: m.division,
    requester: m.requester,
    contact: m.contact,
    pic: m.pic,
    agenda: m.agenda,
    host_id: m.host_id,
    start_at: m.start_at,
    end_at: m.end_at,
    participants: m.participants,
    start_method: m.start_method,
    waiting_room: m.waiting_room,
    alternative_host: m.alternative_host ?? '',
    recording: m.recording ?? 'none',
    mute_on_entry: m.mute_on_entry ?? true,
    custom_passcode: m.custom_passcode ?? null,
  }
}

export function firstValues(i: BookingIntent, now: number): MeetingInput {
  if (i.meeting) return inputOf(i.meeting)
  if (i.request) return inputOf(i.request.data)
  if (i.template) {
    const t: Meeting = i.template
    const start = Math.max(t.start_at, defaultStart(now))
    return { ...inputOf(t), host_id: '', start_at: start, end_at: start + (t.end_at - t.start_at) }
  }
  const start = i.start_at ?? defaultStart(now)
  return {
    topic: '',
    division: '',
    requester: '',
    contact: '',
    pic: '',
    agenda: '',
    host_id: i.host_id ?? '',
    start_at: start,
    end_at: i.end_at ?? start + 3600,
    participants: 10,
    start_method: 'it',
    waiting_room: true,
    alternative_host: '',
    recording: 'none',
    mute_on_entry: true,
    custom_passcode: null,
  }
}

export function firstRepeat(i: BookingIntent): RepeatForm {
  const r = i.request?.recurrence
  if (r)
    return {
      on: true,
      kind: r.kind,
      interval: r.interval,
      weekdays: [...r.weekdays],
      endBy: r.count ? 'count' : 'until',
      count: r.count ?? 4,
      until: r.until ?? '',
    }
  return { on: false, kind: 'weekly', interval: 1, weekdays: [], endBy: 'count', count: 4, until: '' }
}

/** The rule sent to the server, or null when repetition is off. */
export function recurrenceOf(r: RepeatForm): Recurrence | null {
  if (!r.on) return null
  return {
    kind: r.kind,
    interval: r.interval,
    weekdays: r.kind === 'weekly' ? [...r.weekdays].sort((a, b) => a - b) : [],
    count: r.endBy === 'count' ? r.count : null,
    until: r.endBy === 'until' ? r.until : null,
  }
}

/** The form as sent: the passcode trimmed, an empty one left to Zoom. */
export function bodyOf(f: MeetingInput): MeetingInput {
  const pass = (f.custom_passcode ?? '').trim()
  return { ...f, custom_passcode: pass ? pass : null }
}
