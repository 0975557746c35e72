// Browser-test harness: the real program in practice mode on a free loopback port with a temp
// data folder, driven by Debian's Chromium through playwright-core.
import { execFile, execFileSync, spawn } from 'node:child_process'
import { appendFileSync, chmodSync, chownSync, existsSync, mkdtempSync, mkdirSync, readdirSync, rmSync } from 'node:fs'
import { createServer } from 'node:net'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { promisify } from 'node:util'
import { chromium } from 'playwright-core'
import AxeBuilder from '@axe-core/playwright'

const here = fileURLToPath(new URL('.', import.meta.url))
export const repo = resolve(here, '../..')
export const program = process.env.TAVRO_BIN || join(repo, 'build/src/app/tavro-meeting')
export const shotsDir = process.env.TAVRO_WEB_SHOTS || join(repo, 'build/web-shots')
export const chromiumPath = process.env.CHROMIUM_PATH || '/usr/bin/chromium'

// Tests run side by side: a port handed out once is not handed out again, even after its
// program has stopped.
const handedOut = new Set()

async function freePort() {
  for (;;) {
    const port = await new Promise((ok, fail) => {
      const srv = createServer()
      srv.unref()
      srv.on('error', fail)
      srv.listen(0, '127.0.0.1', () => {
        const { port } = srv.address()
        srv.close(() => ok(port))
      })
    })
    if (!handedOut.has(port)) {
      handedOut.add(port)
      return port
    }
  }
}

/** The newest installed PostgreSQL server's binaries, or null. */
function postgresBinaries() {
  const root = '/usr/lib/postgresql'
  if (!existsSync(root)) return null
  const versions = readdirSync(root)
    .filter((v) => /^\d+$/.test(v) && existsSync(join(root, v, 'bin', 'pg_ctl')))
    .sort((a, b) => Number(b) - Number(a))
  return versions.length ? join(root, versions[0], 'bin') : null
}

/**
 * The folder that the server's own folder goes under: the temp folder, unless the server runs as
 * postgres (the tests run as root) and postgres may not enter it, as with a TMPDIR that is root's
 * alone (what `mktemp -d` makes); the system's shared /tmp then.
 */
function postgresParent(asRoot) {
  const temp = tmpdir()
  if (!asRoot) return temp
  try {
    execFileSync('runuser', ['-u', 'postgres', '--', 'test', '-x', temp], { stdio: 'ignore' })
    return temp
  } catch {
    return '/tmp'
  }
}

/**
 * A PostgreSQL server of the test's own, from Debian's server binaries in a temp folder on a free
 * loopback port with trust authentication, so that a test can stop and start it under the running
 * program. Run as root, the server runs as the system's "postgres" user, as the server demands.
 */
export async function startPostgres() {
  const bin = postgresBinaries()
  if (!bin) throw new Error('no PostgreSQL server binaries under /usr/lib/postgresql')
  const asRoot = process.getuid?.() === 0
  const root = mkdtempSync(join(postgresParent(asRoot), 'tavro-web-pg-'))
  const data = join(root, 'data')
  const port = await freePort()
  if (asRoot) {
    chmodSync(root, 0o755)
    const uid = Number(execFileSync('id', ['-u', 'postgres'], { encoding: 'utf8' }))
    const gid = Number(execFileSync('id', ['-g', 'postgres'], { encoding: 'utf8' }))
    chownSync(root, uid, gid)
  }
  // The server's own settings decide where it listens, not the PG* variables of a surrounding
  // test server.
  const env = Object.fromEntries(Object.entries(process.env).filter(([k]) => !k.startsWith('PG')))
  const run = (tool, args) => {
    const [file, argv] = asRoot ? ['runuser', ['-u', 'postgres', '--', join(bin, tool), ...args]] : [join(bin, tool), args]
    return promisify(execFile)(file, argv, { env, cwd: '/' })
  }
  const ctl = (...args) => run('pg_ctl', ['-D', data, '-w', '-t', '60', ...args])
  await run('initdb', ['-D', data, '-U', 'postgres', '--auth=trust', '-E', 'UTF8', '--no-sync', '--no-instructions'])
  appendFileSync(join(data, 'postgresql.auto.conf'), `port = ${port}\nlisten_addresses = '127.0.0.1'\nunix_socket_directories = '${root}'\nfsync = off\n`)
  const start = () => ctl('-l', join(root, 'server.log'), 'start')
  await start()
  let running = true
  return {
    url: `postgres://postgres@127.0.0.1:${port}/postgres`,
    async stop() {
      await ctl('-m', 'fast', 'stop')
      running = false
    },
    async start() {
      await start()
      running = true
    },
    async remove() {
      if (running) await ctl('-m', 'immediate', 'stop').catch(() => {})
      rmSync(root, { recursive: true, force: true })
    },
  }
}

/** Starts the program (`bin`, by default the build's) in practice mode; resolves once /api/health answers. */
export async function startProgram(extraEnv = {}, bin = program) {
  const dataDir = mkdtempSync(join(tmpdir(), 'tavro-web-'))
  const port = await freePort()
  const env = {
    PATH: process.env.PATH,
    HOME: dataDir,
    APP_MODE: 'demo',
    TAVRO_NO_BROWSER: '1',
    NO_COLOR: '1',
    TAVRO_DATA_DIR: dataDir,
    BIND_ADDR: `127.0.0.1:${port}`,
    UPDATE_MANIFEST_URL: 'http://127.0.0.1:9/manifest.json',
    OAUTH_MOCK_BASE: 'http://127.0.0.1:9',
    ...extraEnv,
  }
  const child = spawn(bin, ['serve'], { env, stdio: ['ignore', 'pipe', 'pipe'] })
  let log = ''
  child.stdout.on('data', (d) => (log += d))
  child.stderr.on('data', (d) => (log += d))
  const base = `http://127.0.0.1:${port}`
  const deadline = Date.now() + 20000
  for (;;) {
    if (child.exitCode !== null) throw new Error(`program exited early:\n${log}`)
    try {
      const r = await fetch(base + '/api/health')
      if (r.ok) break
    } catch {
      // not up yet
    }
    if (Date.now() > deadline) throw new Error(`program did not start:\n${log}`)
    await new Promise((r) => setTimeout(r, 100))
  }
  return {
    base,
    port,
    /** The program's data folder, whose database a test may change past the program. */
    dataDir,
    log: () => log,
    async stop() {
      child.kill('SIGTERM')
      await new Promise((r) => (child.exitCode !== null ? r() : child.once('exit', r)))
      rmSync(dataDir, { recursive: true, force: true })
    },
  }
}

export async function launchBrowser() {
  return chromium.launch({
    executablePath: chromiumPath,
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
      '--disable-dev-shm-usage',
      '--lang=id-ID',
    ],
  })
}

export async function shot(page, name) {
  mkdirSync(shotsDir, { recursive: true })
  await page.screenshot({ path: join(shotsDir, `${name}.png`), fullPage: false })
}

/**
 * Fails on serious or critical accessibility findings of the page as it stands. Besides axe's
 * default rules it checks that a control's visible text is part of its accessible name, which
 * speech input relies on.
 */
export async function axe(page, name) {
  const result = await new AxeBuilder({ page }).options({ resultTypes: ['violations'], rules: { 'label-content-name-mismatch': { enabled: true } } }).analyze()
  const bad = result.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
  if (bad.length) {
    const lines = bad.map((v) => `${v.impact} ${v.id}: ${v.help}\n    ${v.nodes.slice(0, 4).map((n) => `${n.target.join(' ')}  ${n.failureSummary?.split('\n').slice(1, 2).join('') ?? ''}`).join('\n    ')}`)
    throw new Error(`accessibility findings on ${name}:\n  ${lines.join('\n  ')}`)
  }
}

/**
 * What keeps an office user from an action on this screen: the page scrolling sideways, a
 * visible control beyond the window's left or right edge that no scrolling box of its own brings
 * into view, or a choice list too narrow to show its choice. Resolves with the findings (empty
 * when the screen fits).
 */
export async function unreachable(page) {
  return page.evaluate(() => {
    const out = []
    const width = document.documentElement.clientWidth
    if (document.documentElement.scrollWidth > width + 1) out.push(`the page scrolls sideways: ${document.documentElement.scrollWidth} px in ${width} px`)
    const scrollsSideways = (el) => {
      for (let p = el.parentElement; p; p = p.parentElement) {
        const o = getComputedStyle(p).overflowX
        if ((o === 'auto' || o === 'scroll') && p.scrollWidth > p.clientWidth + 1) return true
      }
      return false
    }
    for (const el of document.querySelectorAll('button, a[href], input, select, textarea, summary')) {
      if (!el.checkVisibility({ visibilityProperty: true, opacityProperty: false })) continue
      const r = el.getBoundingClientRect()
      if (!r.width || !r.height) continue
      if (r.left >= -1 && r.right <= width + 1) continue
      if (scrollsSideways(el)) continue
      const label = (el.getAttribute('aria-label') || el.textContent || el.getAttribute('name') || el.tagName).trim().slice(0, 40)
      out.push(`${el.tagName.toLowerCase()} "${label}" at ${Math.round(r.left)}–${Math.round(r.right)} px`)
    }
    // A choice list squeezed so narrow that the chosen option cannot be read.
    const ruler = document.createElement('canvas').getContext('2d')
    for (const sel of document.querySelectorAll('select')) {
      if (!sel.checkVisibility() || !sel.selectedOptions.length) continue
      const cs = getComputedStyle(sel)
      ruler.font = `${cs.fontWeight} ${cs.fontSize} ${cs.fontFamily}`
      const text = sel.selectedOptions[0].text
      const room = sel.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight)
      if (ruler.measureText(text).width > room + 2) out.push(`select "${sel.getAttribute('aria-label') || sel.name || sel.id}" shows ${Math.round(room)} px of "${text}"`)
    }
    return out
  })
}

const kJakarta = 7 * 3600

/** The start of the day `days` from today in Jakarta (the practice organisation's zone), as Unix seconds. */
export function jakartaDayStart(days) {
  return Math.floor((Date.now() / 1000 + kJakarta) / 86400) * 86400 - kJakarta + days * 86400
}

/** The first half hour at least `hours` from now, as Unix seconds. */
export function halfHourAhead(hours) {
  return Math.ceil((Date.now() / 1000 + hours * 3600) / 1800) * 1800
}

/** The date `days` from today in Jakarta as YYYY-MM-DD. */
export function jakartaDate(days) {
  return new Date((jakartaDayStart(days) + kJakarta) * 1000).toISOString().slice(0, 10)
}

/**
 * A meeting or request as the booking form sends it: an hour from `start` (Unix seconds) with the
 * form's usual choices, `fields` over them.
 */
export function meetingBody(topic, start, fields = {}) {
  return {
    topic,
    division: 'Finance',
    requester: 'Sari',
    contact: 'sari@kantor.example',
    pic: 'Budi',
    agenda: '',
    host_id: '',
    start_at: start,
    end_at: start + 3600,
    participants: 12,
    start_method: 'it',
    waiting_room: true,
    alternative_host: '',
    recording: 'none',
    mute_on_entry: true,
    custom_passcode: null,
    ...fields,
  }
}

/** Makes the open booking dialog as long as it gets: repeating, with the Zoom options open. */
export async function longestBookingForm(dialog) {
  await dialog.getByLabel('Ulangi').check()
  await dialog.getByText('Opsi Zoom').click()
  await dialog.getByText(/jadwal:/).waitFor()
}

export function expect(cond, message) {
  if (!cond) throw new Error(message)
}

/** JSON call with the session cookie of a browser context. */
export async function apiCall(context, base, method, path, body) {
  const r = await context.request.fetch(base + '/api' + path, {
    method,
    headers: { 'Content-Type': 'application/json' },
    data: body === undefined ? undefined : JSON.stringify(body),
  })
  const text = await r.text()
  return { status: r.status(), body: text ? JSON.parse(text) : null }
}

/**
 * Runs `fn(page, context)` in a browser context of its own (Indonesian, Jakarta time), signed in
 * as `user`, and closes the context after.
 */
export async function asUser(browser, base, user, fn, options = {}) {
  const context = await browser.newContext({ locale: 'id-ID', timezoneId: 'Asia/Jakarta', ...options })
  try {
    const page = await context.newPage()
    const r = await apiCall(context, base, 'POST', '/auth/login', { email: user.email, password: user.password })
    expect(r.status === 200, `${user.email} signs in: ${JSON.stringify(r.body)}`)
    return await fn(page, context)
  } finally {
    await context.close()
  }
}

/** The requests the portal page sends, collected from now on. */
export function portalSends(page) {
  const sent = []
  page.on('request', (r) => {
    if (r.method() === 'POST' && new URL(r.url()).pathname === '/api/portal/requests') sent.push(r.url())
  })
  return sent
}

/** Fills the portal form with a title, a division, `date` and an end (13:00) before its start (14:00). */
export async function fillPortalEndBeforeStart(form, date) {
  await form.getByLabel('Judul meeting', { exact: true }).fill('Permintaan terbalik')
  await form.getByLabel('Divisi', { exact: true }).fill('Umum')
  await form.getByLabel('Tanggal', { exact: true }).fill(date)
  for (const [label, time] of [['Mulai', '14:00'], ['Selesai', '13:00']]) {
    await form.getByLabel(label, { exact: true }).fill(time)
    await form.getByLabel(label, { exact: true }).press('Tab')
  }
}

export const admin = { name: 'Rina Admin', email: 'admin@kantor.example', password: 'rahasia-2026', org_name: 'PT Contoh Sejahtera' }

/** Creates the first administrator through the API, leaving the context signed in. */
export async function setupAdmin(context, base) {
  const r = await apiCall(context, base, 'POST', '/auth/setup', admin)
  expect(r.status === 200, `setup failed: ${JSON.stringify(r.body)}`)
}

/**
 * Pointer targets that are too small and too close, as WCAG 2.2 (success criterion 2.5.8) counts
 * them: a target under 24×24 px passes only when a circle of 24 px diameter centred on it meets
 * no other target and no other such circle. A check box or radio button inside its label counts
 * as the label, which takes the click for it. Looks at the controls inside `within` (a selector);
 * resolves with the findings, empty when every target passes.
 */
export async function crowdedTargets(page, within = 'body') {
  return page.evaluate((within) => {
    const kinds = 'button, a[href], input:not([type="hidden"]), select, textarea, summary, [role="button"], [tabindex]:not([tabindex="-1"])'
    const found = new Set()
    for (const root of document.querySelectorAll(within)) {
      for (const el of root.querySelectorAll(kinds)) {
        const label = el.matches('input[type="checkbox"], input[type="radio"]') ? el.closest('label') : null
        found.add(label ?? el)
      }
    }
    const name = (el) => (el.getAttribute('aria-label') || el.textContent || el.getAttribute('title') || el.tagName).replace(/\s+/g, ' ').trim().slice(0, 40)
    const targets = []
    for (const el of found) {
      if (!el.checkVisibility({ visibilityProperty: true })) continue
      const r = el.getBoundingClientRect()
      // Texts kept for screen readers alone are a pixel wide and take no pointer.
      if (r.width <= 1 || r.height <= 1) continue
      targets.push({ el, r, x: r.left + r.width / 2, y: r.top + r.height / 2, small: r.width < 24 || r.height < 24 })
    }
    const related = (a, b) => a.el.contains(b.el) || b.el.contains(a.el)
    const toBox = (t, b) => Math.hypot(Math.max(b.r.left - t.x, 0, t.x - b.r.right), Math.max(b.r.top - t.y, 0, t.y - b.r.bottom))
    const out = []
    for (const t of targets.filter((x) => x.small)) {
      const size = `${Math.round(t.r.width)}×${Math.round(t.r.height)} px`
      for (const o of targets) {
        if (o === t || related(t, o)) continue
        if (toBox(t, o) < 12) out.push(`"${name(t.el)}" (${size}) lies within 12 px of "${name(o.el)}"`)
        else if (o.small && Math.hypot(o.x - t.x, o.y - t.y) < 24) out.push(`"${name(t.el)}" (${size}) and "${name(o.el)}" are both small and closer than 24 px`)
      }
    }
    return out
  }, within)
}

/**
 * The pixels of two pictures of one size whose colours differ by a contrast of 3:1 or more (the
 * contrast WCAG asks of a focus indicator against the unfocused state), decoded by the page.
 */
async function contrastingPixels(page, a, b) {
  return page.evaluate(
    async ([a, b]) => {
      const read = async (b64) => {
        const bitmap = await createImageBitmap(new Blob([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], { type: 'image/png' }))
        const canvas = new OffscreenCanvas(bitmap.width, bitmap.height)
        const ctx = canvas.getContext('2d')
        ctx.drawImage(bitmap, 0, 0)
        return ctx.getImageData(0, 0, bitmap.width, bitmap.height).data
      }
      const [p, q] = await Promise.all([read(a), read(b)])
      const linear = (c) => (c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4)
      const luminance = (d, i) => 0.2126 * linear(d[i] / 255) + 0.7152 * linear(d[i + 1] / 255) + 0.0722 * linear(d[i + 2] / 255)
      let n = 0
      for (let i = 0; i < p.length; i += 4) {
        const [x, y] = [luminance(p, i), luminance(q, i)]
        if ((Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05) >= 3) n++
      }
      return n
    },
    [a.toString('base64'), b.toString('base64')],
  )
}

/**
 * Walks the keyboard focus with Tab from where it stands (the control that holds it first) until
 * it comes back to a stop it has seen, leaves for the browser, or has taken `limit` steps. At
 * each stop it compares the pixels within 8 px around the focused control with those once the
 * control has let the focus go (animations and the text cursor held still), and gives the focus
 * back before the next Tab. The focus shows when the pixels that change by a contrast of 3:1 or
 * more would cover the outline of the control's shown part (what scrolling boxes leave of it) one
 * pixel thick: a faint frame round a small part of the control does not count. A control that takes the focus in parts (a date field's day,
 * month, year and picker button) is checked at each part. Resolves with the stops where the focus
 * does not show and the number of stops seen.
 */
export async function focusUnseen(page, limit = 400) {
  const still = await page.addStyleTag({
    content: '*, *::before, *::after { animation: none !important; transition: none !important; caret-color: transparent !important; } body:focus { outline: none !important; }',
  })
  // The page itself takes the focus: a blur alone leaves it inside a date field's parts.
  const focusPage = () =>
    page.evaluate(() => {
      document.body.tabIndex = -1
      document.body.focus({ preventScroll: true })
      document.body.removeAttribute('tabindex')
    })
  const unseen = []
  const seen = new Set()
  let previous = null
  let part = 0
  try {
    for (let i = 0; i < limit; i++) {
      const standing = i === 0 && (await page.evaluate(() => !!document.activeElement && document.activeElement !== document.body))
      if (standing) {
        // The focus may stand where a click put it, which shows no ring by design: it is given
        // again as the keyboard gives it.
        await page.keyboard.press('Shift')
        const clicked = await page.evaluateHandle(() => document.activeElement)
        await focusPage()
        await clicked.evaluate((el) => el.focus({ preventScroll: true }))
        await clicked.dispose()
      } else await page.keyboard.press('Tab')
      const focused = await page.evaluateHandle(() => document.activeElement)
      const stop = await focused.evaluate((el) => {
        if (!el || el === document.body) return null
        window.__focusStops ??= { ids: new WeakMap(), next: 0 }
        const ids = window.__focusStops
        if (!ids.ids.has(el)) ids.ids.set(el, ids.next++)
        // The part of the control that shows: boxes that scroll or clip may hide the rest.
        let r = el.getBoundingClientRect()
        r = { left: r.left, top: r.top, right: r.right, bottom: r.bottom }
        for (let p = el.parentElement; p; p = p.parentElement) {
          if (getComputedStyle(p).overflow === 'visible') continue
          const b = p.getBoundingClientRect()
          const left = b.left + p.clientLeft
          const top = b.top + p.clientTop
          r = { left: Math.max(r.left, left), top: Math.max(r.top, top), right: Math.min(r.right, left + p.clientWidth), bottom: Math.min(r.bottom, top + p.clientHeight) }
        }
        r = { x: r.left, y: r.top, width: Math.max(0, Math.min(r.right, innerWidth) - r.left), height: Math.max(0, Math.min(r.bottom, innerHeight) - r.top) }
        const label = (el.getAttribute('aria-label') || el.labels?.[0]?.textContent || el.textContent || el.getAttribute('placeholder') || el.tagName).replace(/\s+/g, ' ').trim().slice(0, 50)
        return { id: ids.ids.get(el), label: `${el.tagName.toLowerCase()} "${label}"`, x: r.x, y: r.y, w: r.width, h: r.height, vw: innerWidth, vh: innerHeight }
      })
      if (!stop) break
      part = stop.id === previous ? part + 1 : 0
      previous = stop.id
      const key = `${stop.id}:${part}`
      if (seen.has(key)) break
      seen.add(key)
      const x = Math.max(0, Math.floor(stop.x - 8))
      const y = Math.max(0, Math.floor(stop.y - 8))
      const clip = { x, y, width: Math.min(stop.vw, Math.ceil(stop.x + stop.w + 8)) - x, height: Math.min(stop.vh, Math.ceil(stop.y + stop.h + 8)) - y }
      if (stop.w <= 0 || stop.h <= 0 || clip.width <= 0 || clip.height <= 0) {
        unseen.push(`${stop.label} takes the focus out of view`)
      } else {
        const on = await page.screenshot({ clip })
        await focusPage()
        const off = await page.screenshot({ clip })
        const changed = on.equals(off) ? 0 : await contrastingPixels(page, on, off)
        const outline = Math.round(2 * (stop.w + stop.h))
        if (changed < outline) unseen.push(`${part ? `${stop.label}, its part ${part + 1}` : stop.label} (${changed} of ${outline} px change)`)
        await focused.evaluate((el) => el.focus({ preventScroll: true }))
        for (let k = 0; k < part; k++) await page.keyboard.press('Tab')
      }
      await focused.dispose()
    }
  } finally {
    await still.evaluate((el) => el.remove())
  }
  return { unseen, stops: seen.size }
}
