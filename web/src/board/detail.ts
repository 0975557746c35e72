// What the detail drawer derives from the document.
import type { Meeting, Operation } from '../api/types'

const kClosed = new Set(['succeeded', 'dismissed', 'superseded'])

/** The first operation still open for the meeting; a series cancel names its meetings in a list. */
export function openOperation(operations: Operation[], meetingId: string): Operation | undefined {
  return operations.find((o) => {
    if (kClosed.has(o.status)) return false
    if (o.payload?.meeting_id === meetingId) return true
    return o.action === 'cancel_series' && Array.isArray(o.payload?.meeting_ids) && o.payload.meeting_ids.includes(meetingId)
  })
}

/** The dates a series cancel would cancel: confirmed, not running, ending after now. */
export function seriesCancelCount(series: Meeting[], now: number): number {
  return series.filter((m) => m.status === 'confirmed' && m.execution !== 'live' && m.end_at > now).length
}

/** A date still being created, changed or cancelled makes the series cancel wait. */
export function seriesBusy(series: Meeting[], operations: Operation[]): boolean {
  return series.some((m) => {
    if (m.status === 'pending' || m.status === 'updating' || m.status === 'cancelling') return true
    const op = openOperation(operations, m.id)
    return !!op && (op.status === 'queued' || op.status === 'processing')
  })
}
