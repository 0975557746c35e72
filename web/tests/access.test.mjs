// Role routing, the 401 path back to sign-in, the offline shell and push notifications.
import { admin, apiCall, axe, expect, setupAdmin, shot } from './harness.mjs'

/**
 * Pushes through the DevTools protocol to the active worker of the page's registration, and a
 * recorder inside that worker that reports each push and each notification it shows (or fails
 * to show), so that a test waits on the worker's own events and a failure says what it saw.
 */
async function pushChannel(context, page, base) {
  const scope = base + '/'
  const cdp = await context.newCDPSession(page)
  const registrations = new Map()
  const versions = new Map()
  const changed = []
  const notify = () => changed.splice(0).forEach((f) => f())
  cdp.on('ServiceWorker.workerRegistrationUpdated', (e) => {
    for (const r of e.registrations) registrations.set(r.registrationId, r)
    notify()
  })
  cdp.on('ServiceWorker.workerVersionUpdated', (e) => {
    for (const v of e.versions) versions.set(v.versionId, v)
    notify()
  })
  await cdp.send('ServiceWorker.enable')
  const state = () => JSON.stringify({ registrations: [...registrations.values()], versions: [...versions.values()] })
  const activeVersion = () => {
    const reg = [...registrations.values()].find((r) => r.scopeURL === scope && !r.isDeleted)
    if (!reg) return null
    return [...versions.values()].find((v) => v.registrationId === reg.registrationId && v.status === 'activated') ?? null
  }
  const running = () => activeVersion()?.runningStatus === 'running'
  const deadline = Date.now() + 60000
  let startAsked = false
  while (!running()) {
    // An idle worker may have been stopped; it is started while DevTools holds it, so the
    // recorder below stays in place for the pushes.
    if (activeVersion() && !startAsked) {
      startAsked = true
      await cdp.send('ServiceWorker.startWorker', { scopeURL: scope })
      continue
    }
    const left = deadline - Date.now()
    if (left <= 0) throw new Error(`no running active service worker for ${scope}: ${state()}`)
    await new Promise((ok) => {
      const timer = setTimeout(ok, left)
      changed.push(() => {
        clearTimeout(timer)
        ok()
      })
    })
  }
  const version = activeVersion()

  const worker = context.serviceWorkers().find((w) => w.url() === version.scriptURL) ?? (await context.waitForEvent('serviceworker', (w) => w.url() === version.scriptURL))
  let workerClosed = false
  worker.on('close', () => (workerClosed = true))
  await worker.evaluate(() => {
    const seen = { pushes: [], shown: [], failed: [] }
    const waiters = new Set()
    const tell = () => waiters.forEach((f) => f())
    self.__pushSeen = seen
    self.__pushWait = (count, ms) =>
      new Promise((ok) => {
        const check = () => {
          if (seen.shown.length + seen.failed.length < count) return
          waiters.delete(check)
          clearTimeout(timer)
          ok(seen)
        }
        const timer = setTimeout(() => {
          waiters.delete(check)
          ok(seen)
        }, ms)
        waiters.add(check)
        check()
      })
    self.addEventListener('push', (e) => {
      seen.pushes.push(e.data ? e.data.text() : null)
      tell()
    })
    const reg = self.registration
    const show = reg.showNotification.bind(reg)
    reg.showNotification = (title, options = {}) =>
      show(title, options).then(
        (r) => {
          seen.shown.push({ title, body: options.body, tag: options.tag ?? '' })
          tell()
          return r
        },
        (e) => {
          seen.failed.push(`${title}: ${e}`)
          tell()
          throw e
        },
      )
  })

  let expected = 0
  return {
    /** Delivers one push and resolves with everything the worker saw once it has handled it. */
    async deliver(data) {
      expected++
      await cdp.send('ServiceWorker.deliverPushMessage', { origin: base, registrationId: version.registrationId, data })
      const seen = await worker.evaluate(([n, ms]) => self.__pushWait(n, ms), [expected, 60000])
      if (seen.shown.length + seen.failed.length < expected)
        throw new Error(`the worker handled ${seen.shown.length + seen.failed.length} of ${expected} pushes; it saw ${JSON.stringify(seen)}; worker closed: ${workerClosed}; ${state()}`)
      if (seen.failed.length) throw new Error(`the worker could not show a notification: ${JSON.stringify(seen)}`)
      return seen
    },
    notifications: () => worker.evaluate(async () => (await self.registration.getNotifications()).map((n) => ({ title: n.title, body: n.body, tag: n.tag }))),
    close: () => cdp.detach().catch(() => {}),
  }
}

async function signIn(page, base, email, password) {
  await page.goto(base + '/')
  await page.getByRole('heading', { name: 'Masuk' }).waitFor()
  await page.getByLabel('Email').fill(email)
  await page.getByLabel('Kata sandi').fill(password)
  await page.getByRole('button', { name: 'Masuk', exact: true }).click()
}

export const tests = [
  {
    name: 'a requester sees only the portal; an operator is kept out of admin settings',
    async run({ browser, context, page, base }) {
      await setupAdmin(context, base)
      for (const [role, email] of [['requester', 'pemohon@kantor.example'], ['operator', 'operator@kantor.example']]) {
        const r = await apiCall(context, base, 'POST', '/users', { name: role, email, role, password: 'sandi-uji-123' })
        expect(r.status === 200 || r.status === 201, `create ${role}: ${JSON.stringify(r.body)}`)
      }
      const requester = await browser.newContext({ viewport: { width: 1200, height: 800 } })
      const rp = await requester.newPage()
      await signIn(rp, base, 'pemohon@kantor.example', 'sandi-uji-123')
      await rp.locator('.portal-shell').waitFor()
      await rp.goto(base + '/requests')
      await rp.locator('.portal-shell').waitFor()
      expect((await rp.getByRole('navigation', { name: 'Navigasi utama' }).count()) === 0, 'no staff rail for a requester')
      await rp.goto(base + '/settings')
      await rp.locator('.portal-shell').waitFor()
      await shot(rp, '10-portal')
      await requester.close()

      const operator = await browser.newContext({ viewport: { width: 1200, height: 800 } })
      const op = await operator.newPage()
      await signIn(op, base, 'operator@kantor.example', 'sandi-uji-123')
      await op.getByRole('navigation', { name: 'Navigasi utama' }).waitFor()
      await op.goto(base + '/settings/users')
      await op.waitForURL('**/settings/notifications')
      expect((await op.evaluate(() => document.documentElement.dataset.role)) === 'operator', 'data-role operator')
      await operator.close()
      void page
    },
  },
  {
    name: 'a 401 from the bootstrap returns to sign-in; account dialog refuses a differing repeat',
    async run({ context, page, base }) {
      await setupAdmin(context, base)
      await page.goto(base + '/?meeting=does-not-exist')
      await page.getByRole('navigation', { name: 'Navigasi utama' }).waitFor()
      // ?meeting= opens the drawer once the document is there, then leaves the address.
      await page.getByText('Meeting ini sudah tidak ada.').waitFor()
      expect(new URL(page.url()).search === '', `query dropped: ${page.url()}`)
      await page.getByRole('button', { name: 'Tutup', exact: true }).click()

      await page.getByRole('button', { name: /Akun saya/ }).click()
      const dlg = page.getByRole('dialog', { name: 'Akun saya' })
      await dlg.waitFor()
      await dlg.getByLabel('Kata sandi baru', { exact: true }).fill('baru-sandi-1')
      await dlg.getByLabel('Ulangi kata sandi baru').fill('baru-sandi-2')
      await dlg.getByRole('button', { name: 'Ganti kata sandi' }).click()
      await dlg.getByText('Konfirmasi kata sandi baru tidak sama').waitFor()
      await shot(page, '11-account-dialog')
      await axe(page, 'account dialog')
      await page.keyboard.press('Escape')
      await dlg.waitFor({ state: 'detached' })

      // The session ends behind the page's back: the next bootstrap read answers 401.
      await context.clearCookies()
      await page.evaluate(() => window.dispatchEvent(new Event('focus')))
      await page.getByRole('heading', { name: 'Masuk' }).waitFor()
      void admin
    },
  },
  {
    name: 'offline reload shows the cached shell; an icon opened in a tab does not replace it; push shows a notification',
    async run({ context, page, base }) {
      await context.grantPermissions(['notifications'], { origin: base })
      await page.goto(base + '/')
      await page.getByRole('heading', { name: /Buat akun administrator/ }).waitFor()
      await page.evaluate(() => navigator.serviceWorker.ready.then(() => true))
      // A tab opened on an icon is a navigation too: it must not take the shell's place.
      await page.goto(base + '/icons/icon-192.png')
      await page.goto(base + '/favicon.svg')
      await context.setOffline(true)
      await page.goto(base + '/reports')
      await page.getByText(/Server Tavro Meeting tidak dapat dihubungi/).waitFor()
      await shot(page, '12-offline-shell')
      await context.setOffline(false)

      // A push delivered through the DevTools protocol becomes a system notification. The push
      // goes to the active worker of the page's own registration, and the test waits on what that
      // worker reports rather than on a fixed poll, so a slow machine only makes it slower.
      await page.goto(base + '/')
      await page.evaluate(() => navigator.serviceWorker.ready.then(() => true))
      const push = await pushChannel(context, page, base)
      try {
        const seen = await push.deliver(JSON.stringify({ title: 'Meeting segera dimulai', body: 'Rapat anggaran 10 menit lagi', tag: 't1', url: '/?meeting=x' }))
        const first = seen.shown[0]
        expect(seen.shown.length === 1 && first.title === 'Meeting segera dimulai' && first.tag === 't1' && first.body === 'Rapat anggaran 10 menit lagi', `notifications ${JSON.stringify(seen)}`)
        const plain = await push.deliver('bukan json')
        const raw = plain.shown.find((n) => n.body === 'bukan json')
        expect(raw?.title === 'Tavro Meeting' && !raw.tag, `raw push ${JSON.stringify(plain)}`)
        const listed = await push.notifications()
        expect(listed.length === 2, `notifications listed by the registration ${JSON.stringify(listed)}`)
      } finally {
        await push.close()
      }
    },
  },
]
