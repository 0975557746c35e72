import { afterEach, describe, expect, it, vi } from 'vitest'
import { useAction } from './useAction'
import { ApiError } from '../api/client'
import { toasts } from '../stores/toasts'

function gate() {
  let open: () => void = () => {}
  let fail: (e: unknown) => void = () => {}
  const done = new Promise<void>((ok, no) => {
    open = ok
    fail = no
  })
  return { done, open, fail }
}

describe('useAction', () => {
  afterEach(() => {
    toasts.list.splice(0)
    vi.useRealTimers()
  })

  it('runs one at a time and names the running action', async () => {
    const a = useAction<'save' | 'cancel'>()
    const g = gate()
    const first = a.run(() => g.done, { as: 'save' })
    expect([a.busy.value, a.running.value]).toEqual([true, 'save'])
    const second = vi.fn(async () => {})
    expect(await a.run(second, { as: 'cancel' })).toBe(false)
    expect(second).not.toHaveBeenCalled()
    g.open()
    expect(await first).toBe(true)
    expect([a.busy.value, a.running.value]).toEqual([false, ''])
  })

  it('keeps a failure in place, clears it on the next run, and is free again', async () => {
    const a = useAction()
    expect(await a.run(async () => Promise.reject(new ApiError('Jadwal bentrok', 409)))).toBe(false)
    expect([a.error.value, a.busy.value]).toEqual(['Jadwal bentrok', false])
    const g = gate()
    const next = a.run(() => g.done)
    expect(a.error.value).toBe('')
    g.open()
    expect(await next).toBe(true)
  })

  it('reports to a toast when asked, with the action’s own browser texts', async () => {
    vi.useFakeTimers()
    const a = useAction()
    const denied = new DOMException('Registration failed - permission denied', 'NotAllowedError')
    await a.run(async () => Promise.reject(denied), { report: 'toast', browser: { denied: 'Izin notifikasi ditolak' } })
    expect(a.error.value).toBe('')
    expect(toasts.list.map((t) => [t.text, t.kind])).toEqual([['Izin notifikasi ditolak', 'error']])
  })
})
