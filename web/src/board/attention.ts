// The "Perlu tindakan" list, built from the document in a fixed order.
import type { Bootstrap, Meeting } from '../api/types'
import { texts } from '../texts'
import { statusWord, type Tone } from '../format/badges'

export type AttentionAction =
  | { kind: 'connect' }
  | { kind: 'route'; to: string }
  | { kind: 'detail'; id: string }

export interface AttentionItem {
  key: string
  title: string
  note: string
  action: string
  tone: Tone
  go: AttentionAction
}

/** `meeting` finds a meeting of the document by id; it is asked only about failed operations. */
export function attentionItems(doc: Bootstrap, now: number, meeting: (id: string) => Meeting | undefined): AttentionItem[] {
  const a = texts.board.attention
  const out: AttentionItem[] = []
  if (doc.mode === 'live' && !doc.connections.length)
    out.push({ key: 'connect', title: a.connectFirst, note: a.connectFirstNote, action: a.connect, tone: 'info', go: { kind: 'connect' } })
  const waiting = doc.requests.filter((r) => r.status === 'submitted').length
  if (waiting)
    out.push({ key: 'requests', title: a.requests(waiting), note: '', action: a.review, tone: 'warn', go: { kind: 'route', to: '/requests' } })
  for (const op of doc.operations.filter((o) => o.status === 'failed' || o.status === 'uncertain').slice(0, 4)) {
    const id = typeof op.payload?.meeting_id === 'string' ? op.payload.meeting_id : ''
    const m = id ? meeting(id) : undefined
    out.push({
      key: 'op-' + op.id,
      title: m ? `${statusWord(op.status)}: ${m.topic}` : a.syncStatus(statusWord(op.status).toLowerCase()),
      note: op.error,
      action: a.check,
      tone: op.status === 'failed' ? 'bad' : 'warn',
      go: m ? { kind: 'detail', id: m.id } : { kind: 'route', to: '/activity' },
    })
  }
  const review = doc.meetings
    .filter((m) => m.status === 'confirmed' && m.needs_review && m.execution !== 'ended' && m.end_at > now)
    .slice(0, 4)
  for (const m of review)
    out.push({ key: 'rv-' + m.id, title: a.reviewMeeting(m.topic), note: a.reviewNote, action: a.open, tone: 'warn', go: { kind: 'detail', id: m.id } })
  for (const h of doc.hosts.filter((x) => x.enabled && x.health === 'error'))
    out.push({ key: 'h-' + h.id, title: a.hostFailed(h.name), note: a.hostFailedNote, action: a.seeHost, tone: 'bad', go: { kind: 'route', to: '/hosts' } })
  for (const c of doc.connections.filter((x) => x.status === 'error'))
    out.push({ key: 'c-' + c.id, title: a.connectionError(c.name), note: String(c.error ?? ''), action: a.fix, tone: 'bad', go: { kind: 'route', to: '/hosts' } })
  return out
}
