// The personal calendar pane, with a small local stand-in for the provider's sign-in, token and
// calendar endpoints.
import { createServer } from 'node:http'
import { apiCall, axe, expect, setupAdmin, shot } from './harness.mjs'

const b64url = (value) => Buffer.from(JSON.stringify(value)).toString('base64url')

/** Plays Google under one base: the consent page answers at once, the token endpoint hands out an
 *  ID token for the nonce of that consent, and the calendar API accepts every event. */
async function startFakeProvider() {
  const nonces = new Map()
  const calls = []
  let next = 0
  const server = createServer((req, res) => {
    const url = new URL(req.url, 'http://fake')
    let body = ''
    req.on('data', (d) => (body += d))
    req.on('end', () => {
      calls.push({ method: req.method, path: url.pathname, query: url.search, body })
      if (url.pathname === '/google/auth') {
        const code = `code-${++next}`
        nonces.set(code, { nonce: url.searchParams.get('nonce'), client: url.searchParams.get('client_id') })
        const back = new URL(url.searchParams.get('redirect_uri'))
        back.searchParams.set('state', url.searchParams.get('state'))
        back.searchParams.set('code', code)
        res.writeHead(302, { Location: back.href }).end()
        return
      }
      if (url.pathname === '/google/token') {
        const form = new URLSearchParams(body)
        const asked = nonces.get(form.get('code'))
        const answer = { access_token: `at-${++next}`, expires_in: 3600, token_type: 'Bearer' }
        if (form.get('grant_type') === 'authorization_code' && asked) {
          answer.refresh_token = 'rt-kalender'
          const claims = {
            iss: 'https://accounts.google.com',
            aud: asked.client,
            nonce: asked.nonce,
            exp: Math.floor(Date.now() / 1000) + 3600,
            email: 'rina.kalender@kantor.example',
            email_verified: true,
            name: 'Rina Admin',
          }
          answer.id_token = `${b64url({ alg: 'none' })}.${b64url(claims)}.x`
        }
        res.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify(answer))
        return
      }
      if (url.pathname.startsWith('/google/calendar')) {
        const status = req.method === 'DELETE' ? 204 : 200
        res.writeHead(status, { 'Content-Type': 'application/json' }).end(status === 204 ? '' : JSON.stringify({ id: `ev-${++next}`, items: [] }))
        return
      }
      res.writeHead(404).end()
    })
  })
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok))
  server.unref()
  return { base: `http://127.0.0.1:${server.address().port}`, calls }
}

const fake = await startFakeProvider()

async function signIn(page, context, base) {
  await setupAdmin(context, base)
  await page.goto(base + '/')
  await page.getByRole('navigation', { name: 'Navigasi utama' }).waitFor()
}

export const tests = [
  {
    name: 'calendar: an sso_error shown as text, the feed address, link Google, choose hosts, unlink',
    env: { OAUTH_MOCK_BASE: fake.base },
    async run({ page, context, base }) {
      await signIn(page, context, base)
      const lure = '<img src=x onerror="window.__hit=1"> Login dibatalkan: access_denied'
      await page.goto(`${base}/settings/calendar?sso_error=${encodeURIComponent(lure)}&tab=x`)
      await page.getByText(lure, { exact: true }).waitFor()
      expect(!(await page.evaluate(() => window.__hit)), 'the message is text, not markup')
      expect(new URL(page.url()).search === '?tab=x', `address ${page.url()}`)
      await page.getByText('Sinkron otomatis memakai aplikasi Google atau Microsoft yang sama dengan login SSO.').waitFor()
      await page.getByRole('link', { name: 'Atur di Login SSO' }).waitFor()

      // The private feed: made, then replaced; the old address stops working.
      await page.getByRole('button', { name: 'Buat alamat langganan' }).click()
      await page.getByText('Alamat langganan siap').waitFor()
      const first = (await page.locator('[data-feed-url]').textContent()).trim()
      expect(new RegExp(`^${base}/api/feeds/[0-9a-f]{48}\\.ics$`).test(first), `feed ${first}`)
      const served = await fetch(first)
      expect(served.status === 200 && (await served.text()).startsWith('BEGIN:VCALENDAR'), 'feed serves a calendar')
      await page.getByRole('button', { name: 'Buat alamat baru' }).click()
      const renew = page.getByRole('alertdialog', { name: 'Buat alamat langganan baru?' })
      await renew.getByRole('button', { name: 'Buat alamat baru' }).click()
      await page.waitForFunction((old) => document.querySelector('[data-feed-url]')?.textContent?.trim() !== old, first)
      expect((await fetch(first)).status === 404, 'old address stopped')

      // With Google switched on, linking runs through the provider and comes back here.
      const sso = {
        google: { enabled: true, client_id: 'klien-google', client_secret: 'rahasia', tenant: '' },
        microsoft: { enabled: false, client_id: '', client_secret: '', tenant: '' },
        allowed_domains: [],
        auto_create: false,
        default_role: 'requester',
      }
      const set = await apiCall(context, base, 'PATCH', '/sso', sso)
      expect(set.status === 200, `sso: ${JSON.stringify(set.body)}`)
      await page.reload()
      await page.getByRole('button', { name: 'Hubungkan Google Calendar' }).click()
      await page.getByText('Kalender terhubung').waitFor()
      expect(new URL(page.url()).pathname === '/settings/calendar' && new URL(page.url()).search === '', `address ${page.url()}`)
      const asked = fake.calls.find((c) => c.path === '/google/auth')
      const query = new URLSearchParams(asked.query)
      expect(query.get('scope').includes('calendar.events') && query.get('access_type') === 'offline', `auth ${asked.query}`)
      const link = page.locator('li[data-link="google"]')
      await link.getByText('Google Calendar', { exact: true }).waitFor()
      await link.getByText(/^rina\.kalender@kantor\.example, (menunggu sinkron pertama|sinkron .+)$/).waitFor()
      expect((await page.getByRole('button', { name: 'Hubungkan Google Calendar' }).count()) === 0, 'linked provider not offered again')

      const hosts = (await apiCall(context, base, 'GET', '/bootstrap')).body.hosts
      expect(hosts.length > 0, 'practice hosts')
      await link.getByLabel('Akun Zoom tertentu').check()
      await page.getByText('Cakupan kalender disimpan').waitFor()
      await link.getByRole('button', { name: hosts[0].name, exact: true }).click()
      await page.waitForFunction(() => document.querySelectorAll('.toast').length >= 2)
      await link.getByRole('button', { name: hosts[0].name, exact: true, pressed: true }).waitFor()
      const mine = (await apiCall(context, base, 'GET', '/calendar')).body.links[0]
      expect(mine.scope === 'hosts' && JSON.stringify(mine.host_ids) === JSON.stringify([hosts[0].id]), `link ${JSON.stringify(mine)}`)
      await shot(page, '35-settings-calendar')
      await axe(page, 'calendar')

      await link.getByRole('button', { name: 'Putuskan' }).click()
      const confirm = page.getByRole('alertdialog', { name: 'Putuskan Google Calendar?' })
      await confirm.getByText('Acara yang sudah dibuat Tavro Meeting di kalender ini akan dihapus.').waitFor()
      await confirm.getByRole('button', { name: 'Putuskan' }).click()
      await page.getByText('Kalender diputuskan').waitFor()
      await link.waitFor({ state: 'detached' })
      await page.getByRole('button', { name: 'Hubungkan Google Calendar' }).waitFor()
      expect((await apiCall(context, base, 'GET', '/calendar')).body.links.length === 0, 'link removed')
    },
  },
]
