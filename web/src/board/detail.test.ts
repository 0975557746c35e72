import { describe, expect, it } from 'vitest'
import type { Meeting, Operation } from '../api/types'
import { openOperation, seriesBusy, seriesCancelCount } from './detail'

const op = (o: Partial<Operation>): Operation => ({ id: 'o', action: 'create', status: 'queued', payload: {}, ...o }) as Operation
const m = (o: Partial<Meeting>): Meeting => ({ id: 'm', status: 'confirmed', execution: 'scheduled', start_at: 100, end_at: 200, ...o }) as Meeting

describe('detail drawer', () => {
  it('finds the open operation, skipping closed ones and matching series cancels by list', () => {
    const ops = [
      op({ id: 'a', status: 'dismissed', payload: { meeting_id: 'm1' } }),
      op({ id: 'b', status: 'superseded', payload: { meeting_id: 'm1' } }),
      op({ id: 'c', status: 'succeeded', payload: { meeting_id: 'm1' } }),
      op({ id: 'd', action: 'cancel_series', status: 'processing', payload: { meeting_ids: ['m2', 'm1'] } }),
      op({ id: 'e', status: 'failed', payload: { meeting_id: 'm1' } }),
    ]
    expect(openOperation(ops, 'm1')?.id).toBe('d')
    expect(openOperation(ops.slice(0, 3), 'm1')).toBeUndefined()
    expect(openOperation([ops[4]], 'm1')?.id).toBe('e')
  })

  it('counts the series dates a cancel still reaches and waits while one is in hand', () => {
    const now = 150
    const series = [
      m({ id: '1', end_at: 140 }),
      m({ id: '2', execution: 'live' }),
      m({ id: '3' }),
      m({ id: '4', status: 'cancelled' }),
      m({ id: '5', start_at: 300, end_at: 400 }),
    ]
    expect(seriesCancelCount(series, now)).toBe(2)
    expect(seriesBusy(series, [])).toBe(false)
    expect(seriesBusy([...series, m({ id: '6', status: 'updating' })], [])).toBe(true)
    expect(seriesBusy(series, [op({ payload: { meeting_id: '5' } })])).toBe(true)
  })
})
