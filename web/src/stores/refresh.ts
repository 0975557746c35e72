// Refresh timing, kept pure so that it can be tested without a browser.
import type { Bootstrap } from '../api/types'

export const kFastPollMs = 2000
export const kSlowPollMs = 8000
/** After a write that goes on to Zoom, the outcome of the queued operation shows on these. */
export const kFollowUpMs = [700, 1600, 3200]

/** Wait before the next poll: short while the worker still has Zoom work in hand. */
export function pollDelay(doc: Bootstrap | null): number {
  if (!doc) return kSlowPollMs
  if (doc.syncing) return kFastPollMs
  const busy = doc.operations?.some((op) => op.status === 'queued' || op.status === 'processing')
  return busy ? kFastPollMs : kSlowPollMs
}

/** The longest wait between two reads of a state that keeps failing. */
export const kRetryMaxMs = 30000

/** Wait before the next try after `failures` failed ones in a row: doubling from 2 s, at most 30 s. */
export function retryDelay(failures: number): number {
  return Math.min(kRetryMaxMs, kFastPollMs * 2 ** Math.max(0, failures))
}
