// The UI from an office user's seat: every main screen on a phone (390×844) and on two laptops
// (1366×768, 1440×900) fits the window with every action in reach and passes axe; the booking
// dialog keeps its actions in view while its body scrolls; it reads its hosts again once a sync
// has finished; times are typed as 24-hour HH:MM in an English browser; what the browser refuses
// is said in Indonesian; the sign-in screen loads neither shell.
import { admin, apiCall, axe, expect, jakartaDate, jakartaDayStart, meetingBody, setupAdmin, shot, unreachable } from './harness.mjs'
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
 * The main screens in the order an office day visits them. `open` brings the screen up from the
 * board, `ready` is what shows it has loaded, `close` leaves it (dialogs and the drawer).
 */
const kScreens = [
  { name: 'board-day', open: (p, b) => p.goto(b + '/?v=day'), ready: (p) => p.locator('.lane-row').first() },
  { name: 'board-week', open: (p, b) => p.goto(b + '/?v=week'), ready: (p) => p.locator('.week .col').first() },
  { name: 'board-month', open: (p, b) => p.goto(b + '/?v=month'), ready: (p) => p.locator('.month .cell').first() },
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
  { name: 'settings', open: (p) => nav(p, /Pengaturan/), ready: (p) => p.getByRole('heading', { name: 'Organisasi' }) },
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
      await page.goto(base + '/')
      await page.locator('.shell').waitFor()
      const findings = []
      for (const screen of kScreens) {
        await screen.open(page, base)
        await screen.ready(page).waitFor()
        await page.waitForTimeout(100)
        await check(page, size, screen.name, findings)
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
      // The longest form: repeating, with the Zoom options open.
      await dialog.getByLabel('Ulangi').check()
      await dialog.getByText('Opsi Zoom').click()
      await dialog.getByText(/jadwal:/).waitFor()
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

export const tests = [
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
      const main = sizes.find((s) => s.name.startsWith('main-'))
      console.log(`  sign-in screen scripts: ${sizes.map((s) => `${s.name} ${(s.bytes / 1024).toFixed(1)} KB`).join(', ')}`)
      expect(main && main.bytes < 200 * 1024, `main script of ${main?.bytes} bytes`)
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
