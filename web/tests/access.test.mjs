// Role routing, the 401 path back to sign-in, the offline shell and push notifications.
import { admin, apiCall, axe, expect, setupAdmin, shot } from './harness.mjs'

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

      // A push delivered through the DevTools protocol becomes a system notification.
      await page.goto(base + '/')
      await page.evaluate(() => navigator.serviceWorker.ready.then(() => true))
      const cdp = await context.newCDPSession(page)
      await cdp.send('ServiceWorker.enable')
      const registrationId = await new Promise((ok) => {
        cdp.on('ServiceWorker.workerRegistrationUpdated', (e) => {
          const reg = e.registrations.find((r) => r.scopeURL.startsWith(base))
          if (reg) ok(reg.registrationId)
        })
      })
      const payload = JSON.stringify({ title: 'Meeting segera dimulai', body: 'Rapat anggaran 10 menit lagi', tag: 't1', url: '/?meeting=x' })
      await cdp.send('ServiceWorker.deliverPushMessage', { origin: base, registrationId, data: payload })
      const seen = await page.evaluate(async () => {
        const reg = await navigator.serviceWorker.ready
        for (let i = 0; i < 200; i++) {
          const list = await reg.getNotifications()
          if (list.length) return list.map((n) => ({ title: n.title, body: n.body, tag: n.tag }))
          await new Promise((r) => setTimeout(r, 100))
        }
        return []
      })
      expect(seen.length === 1 && seen[0].title === 'Meeting segera dimulai' && seen[0].tag === 't1', `notifications ${JSON.stringify(seen)}`)
      await cdp.send('ServiceWorker.deliverPushMessage', { origin: base, registrationId, data: 'bukan json' })
      const plain = await page.evaluate(async () => {
        const reg = await navigator.serviceWorker.ready
        for (let i = 0; i < 200; i++) {
          const list = await reg.getNotifications()
          const n = list.find((x) => x.body === 'bukan json')
          if (n) return n.title
          await new Promise((r) => setTimeout(r, 100))
        }
        return ''
      })
      expect(plain === 'Tavro Meeting', `raw push title ${plain}`)
    },
  },
]
