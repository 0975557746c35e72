import { afterEach, describe, expect, it, vi } from 'vitest'
import { loadAuthState, retryAuthState, session } from './session'
import { board } from './board'

const signedIn = {
  setup_required: false,
  user: { id: 'u1', email: 'rina@kantor.example', name: 'Rina', role: 'admin' },
  sso: { google: false, microsoft: false },
  org_name: 'PT Contoh',
  mode: 'demo',
  password_reset: false,
  version: '1.0.0',
}
const storageFailed = '{"error":"Penyimpanan gagal; coba kembali"}'

/** Answers the calls in turn: a status and body, or a thrown network failure. */
function answers(...list: ([number, string] | 'network')[]) {
  const fetch = vi.fn(async () => {
    const next = list.shift()
    if (!next || next === 'network') throw new TypeError('Failed to fetch')
    return new Response(next[1], { status: next[0] })
  })
  vi.stubGlobal('fetch', fetch)
  return fetch
}

describe('sign-in state at start', () => {
  afterEach(() => {
    vi.unstubAllGlobals()
    vi.useRealTimers()
  })

  it('keeps the loading screen with the error while the server fails, and reads again until it answers', async () => {
    vi.useFakeTimers()
    const fetch = answers([500, storageFailed], 'network', [503, ''], [200, JSON.stringify(signedIn)])
    await loadAuthState()
    // Not "checked": the sign-in form would tell a signed-in person that the session ended.
    expect([session.checked, session.user, session.failure]).toEqual([false, null, 'Penyimpanan gagal; coba kembali'])
    await vi.advanceTimersByTimeAsync(2000)
    expect([fetch.mock.calls.length, session.checked, session.failure]).toEqual([2, false, 'Server Tavro Meeting tidak dapat dihubungi'])
    // The waits grow: 4 s after the second failure.
    await vi.advanceTimersByTimeAsync(3999)
    expect(fetch.mock.calls.length).toBe(2)
    await vi.advanceTimersByTimeAsync(1)
    expect([fetch.mock.calls.length, session.checked, session.failure]).toEqual([3, false, 'Permintaan gagal (503)'])
    // "Coba lagi" reads at once rather than after the next wait.
    await retryAuthState()
    expect([fetch.mock.calls.length, session.checked, session.failure, session.user?.id]).toEqual([4, true, '', 'u1'])
    await vi.advanceTimersByTimeAsync(60000)
    expect(fetch.mock.calls.length).toBe(4)

    // Once read, a later failure keeps the person signed in and shows on the board.
    answers([500, storageFailed])
    await loadAuthState()
    expect([session.checked, session.user?.id, board.error]).toEqual([true, 'u1', 'Penyimpanan gagal; coba kembali'])
  })
})
