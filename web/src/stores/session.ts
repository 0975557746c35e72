// The sign-in state, read from GET /api/auth/state.
import { reactive } from 'vue'
import { errorText, setUnauthorizedHandler } from '../api/client'
import { authState, logout as endSession } from '../api/auth'
import type { User } from '../api/types'
import { board, dropBoard } from './board'

export const session = reactive({
  checked: false,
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

export function loadAuthState(): Promise<void> {
  if (pending) return pending
  pending = (async () => {
    try {
      const state = await authState()
      Object.assign(session, state)
    } catch (e) {
      board.error = errorText(e)
    } finally {
      session.checked = true
      pending = null
    }
  })()
  return pending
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
