import { afterEach, describe, expect, it, vi } from 'vitest'
import { getBootstrap, sameApartFromClock } from './bootstrap'

const text = (clock: number, topic = 'Rapat') => `{"meetings":[{"topic":"${topic} \\"server_time\\":1"}],"requests":[],"server_time":${clock},"syncing":false}`

describe('an unchanged document', () => {
  afterEach(() => vi.unstubAllGlobals())

  it.each([
    ['another clock', text(1700000000), text(1700000008), true],
    ['a clock of another length', text(999), text(1000), true],
    ['the same text', text(5), text(5), true],
    ['another meeting', text(5), text(6, 'Rapat lain'), false],
    ['a member after the clock', text(5), text(5).replace('false', 'true'), false],
    ['no clock at all', '{"a":1}', '{"a":2}', false],
    ['no clock, the same text', '{"a":1}', '{"a":1}', true],
    ['nothing read before', text(5), '', false],
  ])('compares %s', async (_what, a, b, same) => {
    const bytes = (t: string) => new TextEncoder().encode(t)
    expect(await sameApartFromClock(bytes(a), bytes(b))).toBe(same)
  })

  it('is read again as null only when asked, so a first read always gives the document', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => new Response(text(1))))
    expect(await getBootstrap(true)).not.toBeNull()
    vi.stubGlobal('fetch', vi.fn(async () => new Response(text(2))))
    expect(await getBootstrap(true)).toBeNull()
    expect((await getBootstrap(false))?.server_time).toBe(2)
    vi.stubGlobal('fetch', vi.fn(async () => new Response(text(3, 'Baru'))))
    expect((await getBootstrap(true))?.meetings[0].topic).toBe('Baru "server_time":1')
  })
})
