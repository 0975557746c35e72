// The single sign-on pane against the real program.
import { apiCall, axe, expect, setupAdmin, shot } from './harness.mjs'

async function signIn(page, context, base) {
  await setupAdmin(context, base)
  await page.goto(base + '/')
  await page.getByRole('navigation', { name: 'Navigasi utama' }).waitFor()
}

export const tests = [
  {
    name: 'single sign-on: defaults, save a provider and domains, the stored secret kept',
    async run({ browser, page, context, base }) {
      await signIn(page, context, base)
      await page.goto(base + '/settings/sso')
      const google = page.locator('section[data-provider="google"]')
      const microsoft = page.locator('section[data-provider="microsoft"]')
      await google.getByText(`${base}/api/auth/sso/google/callback`).waitFor()
      await microsoft.getByText(`${base}/api/auth/sso/microsoft/callback`).waitFor()
      expect((await google.getByText('Nonaktif', { exact: true }).count()) === 1, 'Google off by default')
      expect((await microsoft.getByLabel('Tenant').inputValue()) === 'organizations', 'Microsoft tenant default')
      expect((await page.getByLabel('Peran untuk akun baru').count()) === 0, 'role hidden while accounts are not created')

      await google.getByRole('switch').check()
      await google.getByText('Aktif', { exact: true }).waitFor()
      await google.getByLabel('Client ID').fill('  klien-google.apps.example  ')
      await google.getByLabel('Client secret').fill('rahasia-google')
      await page.getByLabel('Domain email kantor').fill(' @@Kantor.Example; cabang.example,, ')
      await page.getByLabel('Buat akun otomatis saat pertama masuk').check()
      await page.getByLabel('Peran untuk akun baru').selectOption({ label: 'Operator' })
      await page.getByRole('button', { name: 'Simpan pengaturan SSO' }).click()
      await page.getByText('Pengaturan SSO disimpan').waitFor()
      expect((await google.getByLabel('Client secret').inputValue()) === '', 'secret never shown')
      await google.getByText('tersimpan, isi untuk mengganti').first().waitFor()
      expect((await page.getByLabel('Domain email kantor').inputValue()) === 'kantor.example, cabang.example', 'domains as stored')
      await page.getByRole('heading', { name: 'Google Workspace' }).scrollIntoViewIfNeeded()
      await shot(page, '34-settings-sso')
      await axe(page, 'sso')

      // Saving again with the secret field empty keeps the stored secret.
      await google.getByLabel('Client ID').fill('klien-google-2')
      const [again] = await Promise.all([
        page.waitForResponse((r) => r.url().endsWith('/api/sso') && r.request().method() === 'PATCH'),
        page.getByRole('button', { name: 'Simpan pengaturan SSO' }).click(),
      ])
      expect(again.status() === 200, `second save ${again.status()}`)
      const stored = (await apiCall(context, base, 'GET', '/sso')).body
      expect(stored.google.enabled && stored.google.has_secret && stored.google.client_id === 'klien-google-2', `google ${JSON.stringify(stored.google)}`)
      expect(!stored.microsoft.enabled && !stored.microsoft.has_secret, `microsoft ${JSON.stringify(stored.microsoft)}`)
      expect(JSON.stringify(stored.allowed_domains) === '["kantor.example","cabang.example"]', `domains ${stored.allowed_domains}`)
      expect(stored.auto_create === true && stored.default_role === 'operator', `who ${JSON.stringify(stored)}`)
      expect(!JSON.stringify(stored).includes('rahasia-google'), 'no secret in the answer')

      // A refusal of the server shows in the pane.
      await microsoft.getByRole('switch').check()
      await microsoft.getByLabel('Client ID').fill('klien-ms')
      await microsoft.getByLabel('Client secret').fill('rahasia-ms')
      await page.getByLabel('Domain email kantor').fill('tanpatitik')
      await page.getByRole('button', { name: 'Simpan pengaturan SSO' }).click()
      await page.getByRole('alert').getByText(/^Domain tidak valid, contoh: /).waitFor()
      expect(!(await apiCall(context, base, 'GET', '/sso')).body.microsoft.enabled, 'nothing stored on refusal')

      // The sign-in screen offers the provider now.
      const other = await browser.newContext()
      const signin = await other.newPage()
      await signin.goto(base + '/')
      await signin.getByRole('button', { name: 'Masuk dengan Google' }).waitFor()
      expect((await signin.getByRole('button', { name: 'Masuk dengan Microsoft' }).count()) === 0, 'Microsoft not offered')
      await other.close()
    },
  },
]
