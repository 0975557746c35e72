// The sign-in state, read from GET /api/auth/state.
import { reactive } from 'vue'
import { errorText, setUnauthorizedHandler } from '../api/client'
import { authState, logout as endSession } from '../api/auth'
import type { User } from '../api/types'
import { board, dropBoard } from './board'
import { retryDelay } from './refresh'

export const session = reactive({
  checked: false,
  /** Why the first read of the state failed; it is read again until it succeeds. */
  failure: '',
  setup_required: false,
  user: null as User | null,
  sso: { google: false, microsoft: false },
  org_name: '',
  mode: 'live' as 'live' | 'demo',
  version: '',
  password_reset: false,
})

export function isStaff(user: User | null = session.user): boolean {
  return !!user && (user.role === 'admin' || user.role === 'operator')
}

let pending: Promise<void> | null = null
let retryTimer: ReturnType<typeof setTimeout> | null = null
let retries = 0

export function loadAuthState(): Promise<void> {
  if (pending) return pending
  pending = (async () => {
    try {
      const state = await authState()
      Object.assign(session, state)
      session.failure = ''
      retries = 0
      session.checked = true
    } catch (e) {
      // Until the state has been read once nobody knows whether the person is signed in; the
      // sign-in form would tell a signed-in person that the session ended. The failure stays on
      // the loading screen and the state is read again.
      if (session.checked) board.error = errorText(e)
      else {
        session.failure = errorText(e)
        scheduleRetry(retryDelay(retries++))
      }
    } finally {
      pending = null
    }
  })()
  return pending
}

function scheduleRetry(ms: number): void {
  if (retryTimer) clearTimeout(retryTimer)
  retryTimer = setTimeout(() => {
    retryTimer = null
    void loadAuthState()
  }, ms)
}

/** Reads the state again at once, in place of the retry that waits. */
export function retryAuthState(): Promise<void> {
  if (retryTimer) clearTimeout(retryTimer)
  retryTimer = null
  return loadAuthState()
}

/** After setup, login or reset: the answer's user is signed in. */
export async function signedIn(user: User): Promise<void> {
  session.setup_required = false
  session.user = user
  await loadAuthState()
}

export function signOutLocally(): void {
  session.user = null
  dropBoard()
}

export async function logout(): Promise<void> {
  try {
    await endSession()
  } catch {
    // The user leaves whatever the server answered.
  }
  signOutLocally()
}

setUnauthorizedHandler(signOutLocally)
