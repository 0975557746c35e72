import { afterEach, describe, expect, it, vi } from 'vitest'
import { ApiError, errorText, isOutage, request, requestBytes, requestFile, setUnauthorizedHandler } from './client'
import { texts } from '../texts'

function answer(status: number, body: string, headers: Record<string, string> = {}) {
  return vi.fn(async () => new Response(body, { status, headers }))
}

describe('API client', () => {
  afterEach(() => {
    vi.unstubAllGlobals()
    setUnauthorizedHandler(() => {})
  })

  it.each([
    ['the server message', 409, '{"error":"Akun sudah dipakai pada jam itu"}', 'Akun sudah dipakai pada jam itu'],
    ['the status when the body has no message', 500, '', 'Permintaan gagal (500)'],
    ['the status when the body is not JSON', 502, '<html>Bad gateway</html>', 'Permintaan gagal (502)'],
    ['the status when the message is empty', 400, '{"error":""}', 'Permintaan gagal (400)'],
  ])('a refusal carries %s', async (_what, status, body, message) => {
    vi.stubGlobal('fetch', answer(status, body))
    const failure = (await request('/meetings').catch((e) => e)) as ApiError
    expect(failure).toBeInstanceOf(ApiError)
    expect([failure.message, failure.status]).toEqual([message, status])
  })

  it('sends JSON to /api with the cookie, and reads JSON back', async () => {
    const fetch = answer(200, '{"meeting_id":"m1"}')
    vi.stubGlobal('fetch', fetch)
    expect(await request('/meetings', { method: 'POST', body: { topic: 'Rapat' } })).toEqual({ meeting_id: 'm1' })
    const [url, init] = fetch.mock.calls[0] as unknown as [string, RequestInit]
    expect([url, init.method, init.body, init.credentials]).toEqual(['/api/meetings', 'POST', '{"topic":"Rapat"}', 'same-origin'])
    expect((init.headers as Record<string, string>)['Content-Type']).toBe('application/json')
  })

  it('returns to sign-in on a 401, except from the sign-in routes', async () => {
    const dropped = vi.fn()
    setUnauthorizedHandler(dropped)
    vi.stubGlobal('fetch', answer(401, '{"error":"Sesi berakhir","code":"session"}'))
    const e = (await request('/bootstrap').catch((x) => x)) as ApiError
    expect([e.message, e.code, dropped.mock.calls.length]).toEqual(['Sesi berakhir', 'session', 1])
    await request('/auth/login', { method: 'POST', body: {} }).catch(() => null)
    expect(dropped.mock.calls.length).toBe(1)
  })

  it('keeps the session through a failing server: only a 401 returns to sign-in', async () => {
    const dropped = vi.fn()
    setUnauthorizedHandler(dropped)
    for (const fetch of [answer(500, '{"error":"Penyimpanan gagal; coba kembali"}'), answer(502, ''), answer(503, 'x'), vi.fn(async () => Promise.reject(new TypeError('Failed to fetch')))]) {
      vi.stubGlobal('fetch', fetch)
      await request('/meetings', { method: 'POST', body: {} }).catch(() => null)
      await requestBytes('/bootstrap', async () => {}).catch(() => null)
    }
    expect(dropped).not.toHaveBeenCalled()
  })

  it.each([
    ['a storage failure', answer(500, '{"error":"Penyimpanan gagal; coba kembali"}'), true],
    ['a gateway without the program', answer(502, '<html>Bad gateway</html>'), true],
    ['no answer at all', vi.fn(async () => Promise.reject(new TypeError('Failed to fetch'))), true],
    ['a conflict', answer(409, '{"error":"Bentrok dengan jadwal atau jeda antarmeeting"}'), false],
    ['a refused field', answer(400, '{"error":"Judul meeting wajib diisi"}'), false],
    ['a missing record', answer(404, '{"error":"Data tidak ditemukan"}'), false],
  ])('tells an outage of the server from a refusal of the request: %s', async (_what, fetch, outage) => {
    vi.stubGlobal('fetch', fetch)
    expect(isOutage(await request('/meetings', { method: 'POST', body: {} }).catch((e) => e))).toBe(outage)
  })

  it('says the server cannot be reached when no answer comes', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => Promise.reject(new TypeError('Failed to fetch'))))
    expect(await request('/bootstrap').catch(errorText)).toBe(texts.api.unreachable)
  })

  it('reads a large answer in pieces, a character split between pieces included', async () => {
    const bytes = new TextEncoder().encode('{"topic":"Rapat évaluasi – “Q4”"}')
    const chunks = [bytes.slice(0, 13), bytes.slice(13, 14), bytes.slice(14, 27), bytes.slice(27)]
    const stream = new ReadableStream({
      start(c) {
        for (const x of chunks) c.enqueue(x)
        c.close()
      },
    })
    vi.stubGlobal('fetch', vi.fn(async () => new Response(stream)))
    let pauses = 0
    const got = await requestBytes('/bootstrap', async () => void pauses++, 10)
    expect(new TextDecoder().decode(got)).toBe('{"topic":"Rapat évaluasi – “Q4”"}')
    expect(pauses).toBeGreaterThan(1)
    vi.stubGlobal('fetch', answer(503, '{"error":"Server sibuk"}'))
    expect(await requestBytes('/bootstrap', async () => {}).catch(errorText)).toBe('Server sibuk')
  })

  it('reads a file answer, and its refusal with the caller’s text when the body has none', async () => {
    vi.stubGlobal('fetch', answer(200, 'QXBK', { 'Content-Disposition': 'attachment; filename="cadangan.qxbk"' }))
    const file = await requestFile('/backup', { method: 'POST', body: { password: 'x' }, failed: 'Cadangan gagal dibuat' })
    expect([await file.blob.text(), file.disposition]).toEqual(['QXBK', 'attachment; filename="cadangan.qxbk"'])
    vi.stubGlobal('fetch', answer(500, 'oops'))
    expect(await requestFile('/backup', { failed: 'Cadangan gagal dibuat' }).catch(errorText)).toBe('Cadangan gagal dibuat')
    vi.stubGlobal('fetch', answer(400, '{"error":"Kata sandi terlalu pendek"}'))
    expect(await requestFile('/backup', { failed: 'Cadangan gagal dibuat' }).catch(errorText)).toBe('Kata sandi terlalu pendek')
  })
})

describe('failure texts', () => {
  afterEach(() => vi.unstubAllGlobals())
  const own = { denied: 'Izin notifikasi ditolak', unsupported: 'Browser ini belum mendukung notifikasi push' }

  it.each([
    ['a refused permission', new DOMException('Registration failed - permission denied', 'NotAllowedError'), texts.browser.denied, own.denied],
    ['a blocked feature', new DOMException('The operation is insecure.', 'SecurityError'), texts.browser.denied, own.denied],
    ['a missing feature', new DOMException('Not supported', 'NotSupportedError'), texts.browser.unsupported, own.unsupported],
    ['an unavailable push service', new DOMException('Registration failed - push service not available', 'AbortError'), texts.browser.unsupported, own.unsupported],
    ['a network failure', new DOMException('Network error', 'NetworkError'), texts.browser.offline, texts.browser.offline],
    ['another browser failure', new DOMException('Something odd', 'InvalidStateError'), texts.api.generic, texts.api.generic],
    ['a script error', new TypeError("Cannot read properties of undefined (reading 'x')"), texts.api.generic, texts.api.generic],
    ['nothing usable', 'oops', texts.api.generic, texts.api.generic],
  ])('shows %s in Indonesian, never the browser’s English', (_what, e, general, ownText) => {
    expect(errorText(e)).toBe(general)
    expect(errorText(e, own)).toBe(ownText)
  })

  it('keeps the server’s and the pages’ own messages', () => {
    expect(errorText(new ApiError('Jadwal bentrok', 409))).toBe('Jadwal bentrok')
    expect(errorText(new Error('Konfirmasi kata sandi tidak sama'))).toBe('Konfirmasi kata sandi tidak sama')
  })

  it('says the device is offline when the browser fails without a network', () => {
    vi.stubGlobal('navigator', { onLine: false })
    expect(errorText(new DOMException('Registration failed - push service error', 'AbortError'))).toBe(texts.browser.offline)
    expect(errorText(new TypeError('Failed to fetch'))).toBe(texts.browser.offline)
  })
})
