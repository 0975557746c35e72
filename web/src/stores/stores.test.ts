import { afterEach, describe, expect, it, vi } from 'vitest'
import type { Bootstrap, Operation } from '../api/types'
import { pollDelay, retryDelay } from './refresh'
import { toast, toasts } from './toasts'

function doc(ops: Partial<Operation>[], syncing = false): Bootstrap {
  return { syncing, operations: ops as Operation[] } as Bootstrap
}

describe('poll timing', () => {
  it('polls fast while Zoom work is in hand, slowly otherwise', () => {
    expect(pollDelay(null)).toBe(8000)
    expect(pollDelay(doc([]))).toBe(8000)
    expect(pollDelay(doc([], true))).toBe(2000)
    expect(pollDelay(doc([{ status: 'queued' }]))).toBe(2000)
    expect(pollDelay(doc([{ status: 'processing' }]))).toBe(2000)
    expect(pollDelay(doc([{ status: 'failed' }, { status: 'succeeded' }, { status: 'uncertain' }]))).toBe(8000)
  })
})

describe('toasts', () => {
  afterEach(() => vi.useRealTimers())
  it('keeps three, the fourth pushing out the oldest, and expire by kind', () => {
    vi.useFakeTimers()
    toast('a')
    toast('b', 'error')
    toast('c', 'info')
    toast('d')
    expect(toasts.list.map((t) => t.text)).toEqual(['b', 'c', 'd'])
    vi.advanceTimersByTime(4500)
    expect(toasts.list.map((t) => t.text)).toEqual(['b'])
    vi.advanceTimersByTime(3500)
    expect(toasts.list).toEqual([])
  })
})

describe('retry timing', () => {
  it('doubles from 2 s and stays at 30 s', () => {
    expect([0, 1, 2, 3, 4, 5, 9].map(retryDelay)).toEqual([2000, 4000, 8000, 16000, 30000, 30000, 30000])
  })
})
