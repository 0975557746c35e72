// A small stand-in for Zoom on loopback: the OAuth token endpoint and the REST calls the program
// makes while connecting, picking hosts, syncing and creating meetings. A meeting whose topic
// contains "GAGAL" is refused with 400, which ends its operation as failed. With `holdSync`, the
// meeting lists a sync reads wait until `release()`, so that a test sees the time before a sync.
import { createServer } from 'node:http'

export async function startFakeZoom({ accountId = 'acc-uji', clientId = 'client-uji', clientSecret = 'rahasia-uji', users = [], holdSync = false } = {}) {
  let release = () => {}
  const released = holdSync ? new Promise((ok) => (release = ok)) : Promise.resolve()
  const tokens = new Set()
  const meetings = new Map()
  let nextMeeting = 85000000001
  const requests = []

  const send = (res, status, body) => {
    res.writeHead(status, { 'Content-Type': 'application/json' })
    res.end(body === undefined ? '' : JSON.stringify(body))
  }
  const authorized = (req) => tokens.has(String(req.headers.authorization ?? '').replace(/^Bearer /, ''))

  const server = createServer((req, res) => {
    let raw = ''
    req.on('data', (d) => (raw += d))
    req.on('end', () => {
      const url = new URL(req.url, 'http://zoom.invalid')
      const path = url.pathname
      requests.push({ method: req.method, path })
      if (req.method === 'POST' && path === '/oauth/token') {
        const form = new URLSearchParams(raw)
        const basic = 'Basic ' + Buffer.from(`${clientId}:${clientSecret}`).toString('base64')
        if (req.headers.authorization !== basic) return send(res, 400, { reason: 'Invalid client_id or client_secret', error: 'invalid_client' })
        if (form.get('grant_type') !== 'account_credentials' || form.get('account_id') !== accountId)
          return send(res, 400, { reason: 'Invalid account_id', error: 'invalid_request' })
        const token = `token-${tokens.size + 1}`
        tokens.add(token)
        return send(res, 200, { access_token: token, token_type: 'bearer', expires_in: 3600 })
      }
      if (!path.startsWith('/v2/')) return send(res, 404, { code: 404, message: 'Not found' })
      if (!authorized(req)) return send(res, 401, { code: 124, message: 'Invalid access token.' })
      if (req.method === 'GET' && path === '/v2/users') {
        const size = Number(url.searchParams.get('page_size') ?? 30)
        return send(res, 200, { page_size: size, total_records: users.length, next_page_token: '', users: users.slice(0, size) })
      }
      let m = /^\/v2\/users\/([^/]+)\/settings$/.exec(path)
      if (req.method === 'GET' && m) return send(res, 200, { feature: { meeting_capacity: 300, large_meeting: false } })
      m = /^\/v2\/users\/([^/]+)\/meetings$/.exec(path)
      if (m && req.method === 'GET') {
        const own = [...meetings.values()].filter((x) => x.host_id === decodeURIComponent(m[1]))
        return void released.then(() => send(res, 200, { total_records: own.length, next_page_token: '', meetings: own }))
      }
      if (m && req.method === 'POST') {
        const body = JSON.parse(raw || '{}')
        if (String(body.topic ?? '').includes('GAGAL'))
          return send(res, 400, { code: 300, message: 'Meeting tidak dapat dibuat untuk pengguna ini.' })
        const id = String(nextMeeting++)
        const meeting = { ...body, id: Number(id), uuid: `uuid-${id}`, host_id: decodeURIComponent(m[1]), join_url: `https://zoom.example/j/${id}` }
        meetings.set(id, meeting)
        return send(res, 201, meeting)
      }
      m = /^\/v2\/meetings\/(\d+)$/.exec(path)
      if (m) {
        const meeting = meetings.get(m[1])
        if (!meeting) return send(res, 404, { code: 3001, message: `Meeting does not exist: ${m[1]}.` })
        if (req.method === 'GET') return send(res, 200, meeting)
        if (req.method === 'PATCH') return Object.assign(meeting, JSON.parse(raw || '{}')), send(res, 204)
        if (req.method === 'DELETE') return meetings.delete(m[1]), send(res, 204)
      }
      return send(res, 404, { code: 404, message: 'Not found' })
    })
  })
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok))
  server.unref()
  const base = `http://127.0.0.1:${server.address().port}`
  return {
    accountId,
    clientId,
    clientSecret,
    env: { APP_MODE: 'live', ZOOM_API_BASE: `${base}/v2`, ZOOM_OAUTH_URL: `${base}/oauth/token` },
    requests: () => requests,
    release: () => release(),
    close: () => new Promise((ok) => server.close(ok)),
  }
}
