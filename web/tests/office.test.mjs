// The UI from an office user's seat: every main screen on a phone (390×844) and on two laptops
// (1366×768, 1440×900) fits the window with every action in reach and passes axe; the week shows
// its seven days from 1366 pixels and scrolls with a cue below; the month's day numbers are
// targets of 24×24 px and more; an hour's meeting on the day board shows its topic whole; the
// portal's send button is on the first screen and its toast never covers the new request's
// action; the booking dialog keeps its actions in view while its body scrolls; it reads its hosts
// again once a sync has finished; the series preview names the dates on a holiday and says what
// becomes of them; times are typed as 24-hour HH:MM in an English browser; what the browser
// refuses is said in Indonesian; a signed-in first screen asks for its document beside its
// shell's chunk, in a few scripts; the sign-in screen loads neither shell.
import { admin, apiCall, axe, expect, jakartaDate, jakartaDayStart, longestBookingForm, meetingBody, setupAdmin, shot, unreachable } from './harness.mjs'
import { startFakeZoom } from './fake-zoom.mjs'

// axe runs on the phone's layout and the widest laptop's (a run costs seconds per screen); the
// 1366-pixel laptop lays the same pages out as the wider one and is checked for reach.
const kSizes = [
  { name: 'phone', viewport: { width: 390, height: 844 }, axe: true },
  { name: 'laptop', viewport: { width: 1366, height: 768 }, axe: false },
  { name: 'desktop', viewport: { width: 1440, height: 900 }, axe: true },
]
const requester = { name: 'Sari Wulandari Pemohon', email: 'sari.pemohon@kantor.example', role: 'requester', password: 'sandi-sari-1' }

/** Opens the navigation first on a phone, where the rail is folded away. */
async function nav(page, name) {
  const link = page.getByRole('navigation', { name: 'Navigasi utama' }).getByRole('link', { name })
  if (await link.isVisible()) return link.click()
  await page.getByRole('button', { name: 'Buka navigasi' }).click()
  await link.click()
  // The rail folds away again once the page has changed.
  await page.locator('.rail').waitFor({ state: 'hidden' })
}

const closeDialog = (page) => page.keyboard.press('Escape')

/**
 * The week's seven days lie inside the card's visible box where the window allows them (from
 * 1366 pixels); narrower, the days scroll sideways with a cue at the edge that has more, which
 * moves to the other edge once scrolled to the end. (Headless Chromium hides scroll bars, so the
 * scroll bar itself is not looked for.)
 */
async function weekLayout(page, size) {
  const look = () =>
    page.evaluate(() => {
      const card = document.querySelector('.week').getBoundingClientRect()
      const scroller = document.querySelector('.week-scroll') ?? document.querySelector('.week')
      const cols = [...document.querySelectorAll('.week .col')].map((c) => c.getBoundingClientRect())
      const cue = (side) => !!document.querySelector(`.week .edge-cue.${side}`)?.checkVisibility()
      return {
        cols: cols.length,
        inside: cols.filter((r) => r.left >= card.left - 1 && r.right <= card.right + 1).length,
        scrolls: scroller.scrollWidth > scroller.clientWidth + 1,
        overflow: getComputedStyle(scroller).overflowX,
        left: cue('left'),
        right: cue('right'),
      }
    })
  const at = await look()
  if (size.viewport.width >= 1366) {
    return at.cols === 7 && at.inside === 7 && !at.scrolls && !at.right ? [] : [`the week does not fit: ${JSON.stringify(at)}`]
  }
  const out = []
  if (!at.scrolls || !['auto', 'scroll'].includes(at.overflow) || !at.right || at.left) out.push(`the week gives no sign of more: ${JSON.stringify(at)}`)
  const scroller = page.locator('.week-scroll, .week:not(:has(.week-scroll))').first()
  await scroller.evaluate((el) => (el.scrollLeft = el.scrollWidth))
  await page.waitForTimeout(100)
  const end = await look()
  if (!end.left || end.right) out.push(`scrolled to its end, the cue stays: ${JSON.stringify(end)}`)
  await scroller.evaluate((el) => (el.scrollLeft = 0))
  return out
}

/** Every day number of the month is a target of at least 24×24 px; a phone shows counts, whole. */
async function monthLayout(page, size) {
  const at = await page.evaluate(() => ({
    small: [...document.querySelectorAll('.month .num')].map((b) => b.getBoundingClientRect()).filter((r) => r.width < 24 || r.height < 24).map((r) => `${r.width}×${r.height}`),
    numbers: document.querySelectorAll('.month .num').length,
    counts: [...document.querySelectorAll('.month .count')].filter((c) => c.checkVisibility()).map((c) => ({ text: c.innerText.replace(/\s+/g, ' '), cut: c.scrollWidth > c.clientWidth + 1 })),
    chips: [...document.querySelectorAll('.month .it')].filter((c) => c.checkVisibility()).length,
  }))
  const out = []
  if (at.numbers !== 42 || at.small.length) out.push(`day numbers under 24×24 px: ${at.small.join(', ')} of ${at.numbers}`)
  if (size.viewport.width < 640) {
    if (!at.counts.length || at.chips || at.counts.some((c) => c.cut || !/^\d+ meeting$/.test(c.text))) out.push(`a phone's month shows no whole counts: ${JSON.stringify(at)}`)
  }
  return out
}

/**
 * The day board leaves the hours the room: a phone's lane names take at most 120 px, and every
 * meeting of an hour or more shows its topic whole (no letters cut off, on one line or two).
 */
async function dayLayout(page, size) {
  const at = await page.evaluate(() => ({
    head: document.querySelector('.lane-head').getBoundingClientRect().width,
    cut: [...document.querySelectorAll('.block')]
      .filter((b) => b.getBoundingClientRect().width >= 100)
      .map((b) => b.querySelector('.b-topic'))
      .filter((t) => t.scrollWidth > t.clientWidth + 1 || t.scrollHeight > t.clientHeight + 1)
      .map((t) => t.textContent),
    blocks: document.querySelectorAll('.block').length,
  }))
  const out = []
  if (!at.blocks) out.push('no meeting on the day board')
  if (at.cut.length) out.push(`topics cut at an hour: ${at.cut.join(', ')}`)
  if (size.viewport.width < 640 && at.head > 120) out.push(`a phone's lane names take ${at.head} px`)
  return out
}

/** The holiday list with its note, where a screenshot shows it: series keep their holiday dates. */
async function holidaysShot(page, size) {
  await page.locator('.holiday-list').scrollIntoViewIfNeeded()
  await shot(page, `60-${size.name}-settings-holidays`)
  const told = await page.getByText('Jadwal berulang tidak melewatinya', { exact: false }).count()
  return told ? [] : ['the holidays do not say that a series keeps the dates on a holiday']
}

/**
 * The main screens in the order an office day visits them. `open` brings the screen up from the
 * board, `ready` is what shows it has loaded, `close` leaves it (dialogs and the drawer).
 */
const kScreens = [
  { name: 'board-day', open: (p, b) => p.goto(b + '/?v=day'), ready: (p) => p.locator('.lane-row').first(), layout: dayLayout },
  { name: 'board-week', open: (p, b) => p.goto(b + '/?v=week'), ready: (p) => p.locator('.week .col').first(), layout: weekLayout },
  { name: 'board-month', open: (p, b) => p.goto(b + '/?v=month'), ready: (p) => p.locator('.month .cell').first(), layout: monthLayout },
  { name: 'board-agenda', open: (p, b) => p.goto(b + '/?v=agenda'), ready: (p) => p.locator('.agenda').first() },
  {
    name: 'booking-dialog',
    open: (p) => p.keyboard.press('n'),
    ready: (p) => p.getByRole('dialog', { name: 'Buat meeting' }).getByText(/\d+ tersedia/),
    close: closeDialog,
  },
  {
    name: 'detail-drawer',
    open: async (p) => {
      const next = p.locator('.cal-side .nrow .open').first()
      if (!(await next.isVisible())) await next.scrollIntoViewIfNeeded()
      await next.click()
    },
    ready: (p) => p.locator('.drawer').getByRole('heading', { name: 'Rincian' }),
    close: closeDialog,
  },
  { name: 'shortcuts', open: (p) => p.keyboard.press('?'), ready: (p) => p.getByRole('dialog', { name: 'Pintasan keyboard' }), close: closeDialog },
  { name: 'requests', open: (p) => nav(p, /Permintaan/), ready: (p) => p.getByRole('heading', { name: 'Permintaan meeting' }) },
  { name: 'hosts', open: (p) => nav(p, /Akun Zoom/), ready: (p) => p.locator('tr[data-host]').first() },
  { name: 'reports', open: (p) => nav(p, /Laporan/), ready: (p) => p.getByText('Beban per akun') },
  { name: 'activity', open: (p) => nav(p, /Aktivitas/), ready: (p) => p.getByRole('heading', { name: 'Riwayat' }) },
  { name: 'settings', open: (p) => nav(p, /Pengaturan/), ready: (p) => p.getByRole('heading', { name: 'Organisasi' }), layout: holidaysShot },
  { name: 'settings-users', open: (p, b) => p.goto(b + '/settings/users'), ready: (p) => p.locator(`tr[data-user="${admin.email}"]`) },
  { name: 'settings-sso', open: (p, b) => p.goto(b + '/settings/sso'), ready: (p) => p.locator('[data-provider="google"]') },
  { name: 'settings-email', open: (p, b) => p.goto(b + '/settings/email'), ready: (p) => p.getByRole('heading', { name: 'Server email (SMTP)' }) },
  { name: 'settings-notifications', open: (p, b) => p.goto(b + '/settings/notifications'), ready: (p) => p.getByText('Notifikasi tidak aktif pada mode latihan.') },
  { name: 'settings-calendar', open: (p, b) => p.goto(b + '/settings/calendar'), ready: (p) => p.getByRole('button', { name: /alamat langganan/ }) },
  { name: 'settings-api', open: (p, b) => p.goto(b + '/settings/api'), ready: (p) => p.getByText('Belum ada token') },
  { name: 'settings-backup', open: (p, b) => p.goto(b + '/settings/backup'), ready: (p) => p.getByRole('heading', { name: 'Cadangan otomatis' }) },
  { name: 'settings-about', open: (p, b) => p.goto(b + '/settings/about'), ready: (p) => p.getByText(/^Versi /).first() },
  {
    name: 'account-dialog',
    open: async (p) => {
      const who = p.getByRole('button', { name: /Akun saya/ })
      if (!(await who.isVisible())) await p.getByRole('button', { name: 'Buka navigasi' }).click()
      await who.click()
    },
    ready: (p) => p.getByRole('dialog', { name: 'Akun saya' }),
    close: closeDialog,
  },
]

/** Screenshots the screen and notes what is out of reach or fails axe; all screens are seen. */
async function check(page, size, screen, findings) {
  await shot(page, `60-${size.name}-${screen}`)
  const problems = await unreachable(page)
  if (problems.length) findings.push(`${screen} at ${size.name}: out of reach\n    ${problems.join('\n    ')}`)
  if (size.axe) await axe(page, `${screen} at ${size.name}`).catch((e) => findings.push(e.message))
}

function screensTest(size) {
  return {
    name: `every main screen at ${size.viewport.width}×${size.viewport.height}: fits, every action in reach${size.axe ? ', axe clean' : ''}`,
    viewport: size.viewport,
    async run({ browser, context, page, base }) {
      await setupAdmin(context, base)
      const made = await apiCall(context, base, 'POST', '/users', requester)
      expect(made.status === 200 || made.status === 201, `requester: ${JSON.stringify(made.body)}`)
      // A meeting still ahead whatever the hour of the run, for the drawer to open from "Berikutnya":
      // the practice meetings lie on today and may all have begun.
      const booked = await apiCall(context, base, 'POST', '/meetings', await tomorrowsMeeting(context, base))
      expect(booked.status === 200, `meeting: ${JSON.stringify(booked.body)}`)
      const org = (await apiCall(context, base, 'GET', '/bootstrap')).body.org
      const holidays = await apiCall(context, base, 'PATCH', '/org', { ...org, holidays: [{ date: jakartaDate(9), name: 'Cuti bersama' }] })
      expect(holidays.status === 200, `holidays: ${JSON.stringify(holidays.body)}`)
      await page.goto(base + '/')
      await page.locator('.shell').waitFor()
      const findings = []
      for (const screen of kScreens) {
        await screen.open(page, base)
        await screen.ready(page).waitFor()
        await page.waitForTimeout(100)
        await check(page, size, screen.name, findings)
        if (screen.layout) findings.push(...(await screen.layout(page, size)).map((f) => `${screen.name} at ${size.name}: ${f}`))
        if (screen.close) await screen.close(page)
      }

      // The sign-in screen and the requester's portal, in a context of their own.
      const other = await browser.newContext({ viewport: size.viewport, locale: 'id-ID', timezoneId: 'Asia/Jakarta' })
      try {
        const p = await other.newPage()
        await p.goto(base + '/')
        await p.getByRole('heading', { name: 'Masuk' }).waitFor()
        await check(p, size, 'login', findings)
        await p.getByLabel('Email').fill(requester.email)
        await p.getByLabel('Kata sandi').fill(requester.password)
        await p.getByRole('button', { name: 'Masuk', exact: true }).click()
        await p.getByRole('heading', { name: /^Halo, Sari/ }).waitFor()
        await p.getByText('Belum ada permintaan.', { exact: false }).waitFor()
        await check(p, size, 'portal', findings)
        await portalActions(p, size, findings)
        const out = p.getByRole('button', { name: 'Keluar' })
        const box = await out.boundingBox()
        expect(box && box.x >= 0 && box.x + box.width <= size.viewport.width, `"Keluar" in view at ${JSON.stringify(box)}`)
      } finally {
        await other.close()
      }
      expect(!findings.length, findings.join('\n'))
    },
  }
}

/**
 * The portal's send button is on the first screen; after a send, the toast leaves the new
 * request's withdraw button free, where the request shows and (on a phone, where the old toasts
 * sat) at the window's foot.
 */
async function portalActions(page, size, findings) {
  const send = page.getByRole('button', { name: 'Kirim permintaan' })
  const box = await send.boundingBox()
  if (!box || box.y < 0 || box.y + box.height > size.viewport.height) findings.push(`portal at ${size.name}: "Kirim permintaan" out of view at ${JSON.stringify(box)}`)
  await page.getByLabel('Judul meeting', { exact: true }).fill('Rapat koordinasi cabang')
  await page.getByLabel('Divisi', { exact: true }).fill('Finance')
  await send.click()
  const toast = page.locator('.toast', { hasText: 'Permintaan terkirim ke IT Support' })
  await toast.waitFor()
  const withdraw = page.locator('[data-request]').first().getByRole('button', { name: 'Tarik permintaan' })
  await withdraw.waitFor()
  const overlap = async (where) => {
    const [a, b] = [await toast.boundingBox(), await withdraw.boundingBox()]
    const hit = a && b && a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height
    if (hit) findings.push(`portal at ${size.name}: the toast covers "Tarik permintaan" ${where}: ${JSON.stringify([a, b])}`)
  }
  await withdraw.scrollIntoViewIfNeeded()
  await overlap('where it shows')
  await shot(page, `60-${size.name}-portal-sent`)
  if (size.viewport.width < 640) {
    await withdraw.evaluate((el) => el.scrollIntoView({ block: 'end' }))
    await overlap('at the window foot')
  }
}

/** The booking dialog's save button and its body, as the window shows them. */
async function dialogLayout(page) {
  return page.evaluate(() => {
    const body = document.querySelector('.dialog .dialog-body')
    const save = document.querySelector('.dialog .dialog-foot button[type="submit"]')
    const r = save.getBoundingClientRect()
    return {
      scrolls: body.scrollHeight > body.clientHeight + 1,
      saveTop: r.top,
      saveBottom: r.bottom,
      height: window.innerHeight,
      bodyTop: body.scrollTop,
      bodyMax: body.scrollHeight - body.clientHeight,
    }
  })
}

function dialogTest(size) {
  return {
    name: `booking dialog at ${size.viewport.width}×${size.viewport.height}: the actions stay in view while the body scrolls`,
    viewport: size.viewport,
    async run({ context, page, base }) {
      await setupAdmin(context, base)
      await page.goto(base + '/?new=1')
      const dialog = page.getByRole('dialog', { name: 'Buat meeting' })
      await dialog.getByText(/\d+ tersedia/).waitFor()
      await longestBookingForm(dialog)
      const before = await dialogLayout(page)
      expect(before.scrolls, `the form fits without scrolling at ${size.name}; the check needs a body that scrolls`)
      expect(before.saveTop >= 0 && before.saveBottom <= before.height, `save button at ${before.saveTop}–${before.saveBottom} of ${before.height}`)
      await shot(page, `61-${size.name}-booking-top`)
      await dialog.locator('.dialog-body').evaluate((el) => (el.scrollTop = el.scrollHeight))
      const after = await dialogLayout(page)
      expect(after.bodyTop > 0 && after.bodyTop >= after.bodyMax - 1, `body scrolled to its end: ${JSON.stringify(after)}`)
      expect(after.saveTop >= 0 && after.saveBottom <= after.height && after.saveTop === before.saveTop, `save button moved: ${JSON.stringify([before, after])}`)
      await shot(page, `61-${size.name}-booking-scrolled`)
      // A failure shows beside the actions, where the person looks after clicking.
      await dialog.getByRole('button', { name: /^Buat \d* ?jadwal$/ }).click()
      const error = dialog.locator('.dialog-foot [role="alert"]')
      await error.waitFor()
      const e = await error.boundingBox()
      expect(e && e.y >= 0 && e.y + e.height <= size.viewport.height, `error in view: ${JSON.stringify(e)}`)
    },
  }
}

const zoom = await startFakeZoom({
  users: [{ id: 'u-ani', email: 'ani@kantor.example', display_name: 'Ani Wijaya', type: 2, status: 'active' }],
  holdSync: true,
})

/** A meeting from 10:00 to 11:00 tomorrow in Jakarta on the first host. */
async function tomorrowsMeeting(context, base) {
  const host = (await apiCall(context, base, 'GET', '/bootstrap')).body.hosts[0].id
  return meetingBody('Rapat evaluasi layanan', jakartaDayStart(1) + 10 * 3600, {
    division: 'Operasional',
    requester: 'Ani Wijaya',
    contact: 'ani@kantor.example',
    pic: 'Budi Santoso',
    host_id: host,
    idempotency_key: crypto.randomUUID(),
    recurrence: null,
  })
}

/** The first working day (Monday to Friday) from `from` days ahead in Jakarta, as days from today. */
function workingDayFrom(from) {
  for (let d = from; ; d++) {
    const wd = new Date(jakartaDate(d) + 'T00:00:00Z').getUTCDay()
    if (wd >= 1 && wd <= 5) return d
  }
}

/** Opens the booking dialog for a weekly series of three at 10:00 from `date`; resolves with it. */
async function weeklySeries(page, base, date) {
  await page.goto(base + '/?new=1')
  const dialog = page.getByRole('dialog', { name: 'Buat meeting' })
  // The first check has answered. With work hours enforced, the time the dialog opens with lies
  // outside them before 07:00 or after 18:00 in Jakarta, and then it asks for a valid time instead.
  await dialog
    .getByText(/\d+ tersedia/)
    .or(dialog.getByText('Tentukan waktu yang valid untuk melihat akun yang kosong.'))
    .waitFor()
  await dialog.getByLabel('Tanggal', { exact: true }).fill(date)
  const start = dialog.getByLabel('Mulai', { exact: true })
  await start.fill('10:00')
  await start.press('Tab')
  await dialog.getByLabel('Ulangi').check()
  await dialog.getByLabel('Setelah (kali)').fill('3')
  await dialog.getByText(/3 jadwal:/).waitFor()
  return dialog
}

export const tests = [
  {
    name: 'the series preview names the dates that fall on a saved holiday and says what becomes of them; the series books them',
    async run({ context, page, base }) {
      await setupAdmin(context, base)
      const first = workingDayFrom(3)
      const holiday = jakartaDate(first + 7)
      const org = (await apiCall(context, base, 'GET', '/bootstrap')).body.org
      const set = await apiCall(context, base, 'PATCH', '/org', { ...org, holidays: [{ date: holiday, name: 'Cuti bersama' }] })
      expect(set.status === 200, `holidays: ${JSON.stringify(set.body)}`)

      const dialog = await weeklySeries(page, base, jakartaDate(first))
      const note = dialog.locator('[data-holiday-note]')
      await note.waitFor()
      const said = await note.innerText()
      expect(/^Satu tanggal jatuh di hari libur: \w+ \d+ \w+ \(Cuti bersama\)\. /.test(said) && said.includes('tetap dipesan'), `holiday note: ${said}`)
      expect(/\(libur: Cuti bersama\)/.test(await dialog.locator('.summary').innerText()), 'the date is marked in the list of dates')
      await shot(page, '65-series-holiday')
      await axe(page, 'series preview with a holiday')

      // What the note says is what happens: the holiday's date is booked with the others.
      await dialog.getByLabel('Judul meeting', { exact: true }).fill('Rapat mingguan cabang')
      await dialog.getByLabel('Divisi', { exact: true }).fill('Finance')
      await dialog.getByLabel('Pemohon', { exact: true }).fill('Sari')
      await dialog.getByLabel('PIC rapat', { exact: true }).fill('Budi')
      await dialog.getByRole('button', { name: 'Buat 3 jadwal' }).click()
      await dialog.waitFor({ state: 'hidden' })
      const meetings = (await apiCall(context, base, 'GET', '/bootstrap')).body.meetings.filter((m) => m.topic === 'Rapat mingguan cabang')
      const days = meetings.map((m) => new Date((m.start_at + 7 * 3600) * 1000).toISOString().slice(0, 10)).sort()
      expect(JSON.stringify(days) === JSON.stringify([jakartaDate(first), holiday, jakartaDate(first + 14)]), `booked on ${days.join(', ')}`)

      // While work hours are enforced, a holiday refuses the booking, and the note says so.
      expect((await apiCall(context, base, 'PATCH', '/org', { ...org, enforce_hours: true, holidays: [{ date: holiday, name: 'Cuti bersama' }] })).status === 200, 'enforce')
      const again = await weeklySeries(page, base, jakartaDate(first))
      await again.locator('[data-holiday-note]', { hasText: 'pemesanan di hari libur ditolak' }).waitFor()
    },
  },
  {
    name: 'a signed-in first screen asks for its document beside its shell, not after it, in a few scripts',
    async run({ browser, context, page, base }) {
      await setupAdmin(context, base)
      expect((await apiCall(context, base, 'POST', '/users', requester)).status < 300, 'requester')
      const loads = (p) =>
        p.evaluate(() =>
          performance.getEntriesByType('resource').map((e) => ({ name: e.name.split('/').pop(), path: new URL(e.name).pathname, start: e.startTime, end: e.responseEnd })),
        )
      await page.goto(base + '/')
      await page.locator('.lane-row .block').first().waitFor()
      const staff = await loads(page)
      const doc = staff.find((e) => e.path === '/api/bootstrap')
      const shell = staff.find((e) => /^StaffShell-.*\.js$/.test(e.name))
      expect(doc && shell && doc.start < shell.end, `the document was asked for after the shell's chunk came: ${JSON.stringify([doc, shell])}`)
      const scripts = staff.filter((e) => e.name.endsWith('.js')).map((e) => e.name)
      expect(scripts.length <= 4, `the board's first screen loads ${scripts.length} scripts: ${scripts.join(', ')}`)

      const other = await browser.newContext({ locale: 'id-ID', timezoneId: 'Asia/Jakarta' })
      try {
        const p = await other.newPage()
        expect((await apiCall(other, base, 'POST', '/auth/login', { email: requester.email, password: requester.password })).status === 200, 'requester login')
        await p.goto(base + '/')
        await p.getByText('Belum ada permintaan.', { exact: false }).waitFor()
        const portal = await loads(p)
        const state = portal.find((e) => e.path === '/api/portal/state')
        const face = portal.find((e) => /^PortalShell-.*\.js$/.test(e.name))
        expect(state && face && state.start < face.end, `the portal's state was asked for after the shell's chunk came: ${JSON.stringify([state, face])}`)
      } finally {
        await other.close()
      }
    },
  },
  {
    name: 'the sign-in screen carries neither shell: its script stays under 200 KB',
    async run({ page, base }) {
      const scripts = []
      page.on('response', (r) => {
        if (r.url().includes('/assets/') && r.url().endsWith('.js')) scripts.push(r.url().split('/').pop())
      })
      await page.goto(base + '/')
      await page.getByRole('heading', { name: 'Buat akun administrator' }).waitFor()
      await page.waitForLoadState('networkidle')
      const sizes = await page.evaluate(() =>
        performance
          .getEntriesByType('resource')
          .filter((e) => e.name.includes('/assets/') && e.name.endsWith('.js'))
          .map((e) => ({ name: e.name.split('/').pop(), bytes: e.decodedBodySize })),
      )
      const total = sizes.reduce((sum, s) => sum + s.bytes, 0)
      console.log(`  sign-in screen scripts: ${sizes.map((s) => `${s.name} ${(s.bytes / 1024).toFixed(1)} KB`).join(', ')}`)
      expect(sizes.some((s) => s.name.startsWith('main-')) && total < 200 * 1024, `the sign-in screen's scripts come to ${total} bytes`)
      const shells = scripts.filter((s) => /^(StaffShell|PortalShell|CalendarView|PortalView)-/.test(s))
      expect(!shells.length, `the sign-in screen loaded ${shells.join(', ')}`)
    },
  },
  ...kSizes.map(screensTest),
  ...kSizes.map(dialogTest),
  {
    name: 'a booking dialog opened before the first sync lists the new host once the sync ends, without a touch',
    env: zoom.env,
    viewport: { width: 1366, height: 768 },
    async run({ context, page, base }) {
      await setupAdmin(context, base)
      const made = await apiCall(context, base, 'POST', '/connections', { name: 'Zoom Pusat', account_id: zoom.accountId, client_id: zoom.clientId, client_secret: zoom.clientSecret })
      expect(made.status === 200 || made.status === 201, `connection: ${JSON.stringify(made.body)}`)
      const added = await apiCall(context, base, 'POST', `/connections/${made.body.connection.id}/users`, { users: ['u-ani'] })
      expect(added.status === 200 || added.status === 201, `hosts: ${JSON.stringify(added.body)}`)
      await page.goto(base + '/?new=1')
      const dialog = page.getByRole('dialog', { name: 'Buat meeting' })
      await dialog.getByText('Jadwal perlu disinkronkan').waitFor()
      await dialog.getByText('0 tersedia').waitFor()
      await shot(page, '62-booking-before-sync')
      // Zoom answers now; the sync ends and the next read of the document shows it.
      zoom.release()
      await dialog.getByText('1 tersedia').waitFor({ timeout: 30000 })
      expect(await dialog.getByRole('radio', { name: /Ani Wijaya/ }).isChecked(), 'the synced host is chosen')
      expect((await dialog.getByText('Jadwal perlu disinkronkan').count()) === 0, 'no host left waiting for its sync')
      await shot(page, '62-booking-after-sync')
    },
  },
  {
    name: 'times are typed and shown as 24-hour HH:MM in a browser set to US English',
    async run({ browser, base }) {
      const us = await browser.newContext({ viewport: { width: 1366, height: 768 }, locale: 'en-US', timezoneId: 'America/New_York' })
      try {
        await setupAdmin(us, base)
        const page = await us.newPage()
        await page.goto(base + '/?new=1')
        const dialog = page.getByRole('dialog', { name: 'Buat meeting' })
        await dialog.getByText(/\d+ tersedia/).waitFor()
        const start = dialog.getByLabel('Mulai', { exact: true })
        const end = dialog.getByLabel('Selesai', { exact: true })
        expect(/^\d{2}:\d{2}$/.test(await start.inputValue()) && /^\d{2}:\d{2}$/.test(await end.inputValue()), `times ${await start.inputValue()}–${await end.inputValue()}`)
        await dialog.getByLabel('Tanggal', { exact: true }).fill(jakartaDate(2))
        const cases = [
          ['1530', '15:30', '16:30'],
          ['9.05', '09:05', '10:05'],
          ['21', '21:00', '22:00'],
        ]
        for (const [typed, want, wantEnd] of cases) {
          await start.fill(typed)
          await start.press('Tab')
          expect((await start.inputValue()) === want && (await end.inputValue()) === wantEnd, `typed ${typed}: ${await start.inputValue()}–${await end.inputValue()}`)
        }
        await end.press('ArrowUp')
        expect((await end.inputValue()) === '22:05', `a step of five minutes: ${await end.inputValue()}`)
        await dialog.getByText(/1 j 5 mnt\./).waitFor()
        await end.fill('9:75')
        await end.press('Tab')
        await dialog.getByText('Isi tanggal dan jam yang valid').waitFor()
        const text = await dialog.innerText()
        expect(!/\b(AM|PM)\b/.test(text), 'no 12-hour times in the dialog')
        await shot(page, '63-en-us-booking')
        await page.keyboard.press('Escape')

        await page.goto(base + '/settings')
        const workStart = page.getByLabel('Jam kerja mulai')
        await workStart.waitFor()
        expect(/^\d{2}:\d{2}$/.test(await workStart.inputValue()), `work start ${await workStart.inputValue()}`)
        await shot(page, '63-en-us-settings')
      } finally {
        await us.close()
      }
    },
  },
  {
    name: 'what the browser refuses while switching notifications on is said in Indonesian',
    env: { APP_MODE: 'live' },
    async run({ context, page, base }) {
      await setupAdmin(context, base)
      await context.grantPermissions(['notifications'], { origin: base })
      // The browser's push service is stood in for: it refuses as the test tells it to.
      await page.addInitScript(() => {
        window.__refusal = null
        window.__offline = false
        Object.defineProperty(Navigator.prototype, 'onLine', { configurable: true, get: () => !window.__offline })
        PushManager.prototype.getSubscription = async () => null
        PushManager.prototype.subscribe = async () => {
          throw new DOMException(window.__refusal.message, window.__refusal.name)
        }
      })
      await page.goto(base + '/settings/notifications')
      const sw = page.getByRole('switch', { name: 'Notifikasi di perangkat ini' })
      await page.evaluate(() => navigator.serviceWorker.ready.then(() => true))
      const cases = [
        ['NotAllowedError', 'Registration failed - permission denied', false, 'Izin notifikasi ditolak. Izinkan notifikasi untuk situs ini di pengaturan browser, lalu coba lagi'],
        ['AbortError', 'Registration failed - push service not available', false, 'Browser ini belum mendukung notifikasi push.'],
        ['AbortError', 'Registration failed - push service error', true, 'Perangkat ini sedang offline. Periksa koneksi jaringan, lalu coba lagi.'],
      ]
      for (const [name, message, offline, want] of cases) {
        await page.evaluate(([n, m, o]) => Object.assign(window, { __refusal: { name: n, message: m }, __offline: o }), [name, message, offline])
        await sw.click()
        const alert = page.locator('.form-error[role="alert"]')
        await alert.getByText(want, { exact: false }).waitFor()
        const shown = await alert.innerText()
        expect(!shown.includes(message) && !/Registration|failed|denied/i.test(shown), `English reached the page: ${shown}`)
        expect(!(await sw.isChecked()), 'still off')
      }
      await shot(page, '64-notifications-refused')
      await axe(page, 'notifications refused')
    },
  },
]
