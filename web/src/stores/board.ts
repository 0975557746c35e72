// The bootstrap document and its refresh cycle: one refresh at a time, follow-ups after writes
// that go on to Zoom, and the poll.
import { markRaw, reactive } from 'vue'
import { errorText } from '../api/client'
import { getBootstrap, syncAll } from '../api/bootstrap'
import { yieldToBrowser } from '../api/slices'
import { indexOf } from '../board/index'
import type { Bootstrap } from '../api/types'
import { texts } from '../texts'
import { kFollowUpMs, pollDelay } from './refresh'

// The document is held as it came: it is replaced whole on every read and never changed in
// place, so deep reactivity over a year of meetings would only cost time and memory.
export const board = reactive({
  data: null as Bootstrap | null,
  error: '',
  loading: true,
  now: Math.floor(Date.now() / 1000),
  /**
   * When the last read that the server answered was sent (milliseconds since the epoch): a
   * failure of the server's seen before then is over.
   */
  answered: 0,
})

setInterval(() => {
  board.now = Math.floor(Date.now() / 1000)
}, 15000)

let inflight: Promise<void> | null = null

export function refreshBootstrap(): Promise<void> {
  if (inflight) return inflight
  inflight = (async () => {
    const sent = Date.now()
    try {
      const doc = await getBootstrap(board.data !== null)
      if (doc) {
        // The days are filed in a task of their own, before the pages redraw from the document.
        void indexOf(doc).byDay
        await yieldToBrowser()
        board.data = markRaw(doc)
      }
      board.error = ''
      board.answered = sent
    } catch (e) {
      board.error = e instanceof Error && e.message ? e.message : texts.api.unreachable
    } finally {
      board.loading = false
      inflight = null
    }
  })()
  return inflight
}

/** Re-reads the document a few times after a write whose outcome the worker delivers later. */
export function followUpRefreshes(): void {
  for (const ms of kFollowUpMs) setTimeout(() => void refreshBootstrap(), ms)
}

let pollTimer: ReturnType<typeof setTimeout> | null = null
let pollActive: () => boolean = () => false

export function stopPoll(): void {
  if (pollTimer) clearTimeout(pollTimer)
  pollTimer = null
}

/** Starts (or restarts) the poll; it stops by itself once `active` says no. */
export function startPoll(active: () => boolean): void {
  pollActive = active
  schedulePoll()
}

function schedulePoll(): void {
  stopPoll()
  if (!pollActive()) return
  pollTimer = setTimeout(async () => {
    if (!pollActive()) return
    if (document.visibilityState !== 'hidden') await refreshBootstrap()
    schedulePoll()
  }, pollDelay(board.data))
}

export function dropBoard(): void {
  board.data = null
  stopPoll()
}

export async function runSync(): Promise<void> {
  await syncAll()
  await refreshBootstrap()
}

export { errorText }
