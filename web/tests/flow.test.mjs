// The main path: set up, sign in, board, book, drawer, cancel; and the sign-in screens.
import { admin, axe, expect, setupAdmin, shot } from './harness.mjs'

export const tests = [
  {
    name: 'setup → board → book → drawer → cancel, then sign out and in',
    async run({ page, base }) {
      await page.goto(base + '/')
      await page.getByRole('heading', { name: 'Buat akun administrator' }).waitFor()
      expect(await page.getByText('Penyiapan awal').isVisible(), 'setup badge')
      await shot(page, '01-setup')
      await axe(page, 'setup')

      // A differing repeat is caught before any call.
      await page.getByLabel('Nama organisasi').fill(admin.org_name)
      await page.getByLabel('Nama Anda').fill(admin.name)
      await page.getByLabel('Email').fill(admin.email)
      await page.getByLabel('Kata sandi', { exact: true }).fill(admin.password)
      await page.getByLabel('Ulangi kata sandi').fill('lain-lagi-1')
      await page.getByRole('button', { name: 'Buat akun dan masuk' }).click()
      await page.getByText('Konfirmasi kata sandi tidak sama').waitFor()
      await page.getByLabel('Ulangi kata sandi').fill(admin.password)
      await page.getByRole('button', { name: 'Buat akun dan masuk' }).click()

      // The board of the practice data.
      await page.getByRole('navigation', { name: 'Navigasi utama' }).waitFor()
      await page.locator('.lane-row').first().waitFor()
      expect((await page.title()) === 'Jadwal — Tavro Meeting', `title ${await page.title()}`)
      expect(await page.getByText('Mode latihan').first().isVisible(), 'practice note in the rail')
      await page.getByText(/akun siap menerima pemesanan/).waitFor()
      await shot(page, '02-board-day')
      await axe(page, 'board')

      for (const [key, name] of [['2', 'week'], ['3', 'month'], ['4', 'agenda']]) {
        await page.keyboard.press(key)
        await page.waitForTimeout(150)
        await shot(page, `03-board-${name}`)
      }
      await axe(page, 'agenda')
      await page.keyboard.press('1')
      await page.locator('.lane-row').first().waitFor()

      // Book a meeting through the dialog, opened with the N key.
      await page.keyboard.press('n')
      const dialog = page.getByRole('dialog', { name: 'Buat meeting' })
      await dialog.waitFor()
      await dialog.getByLabel('Judul meeting', { exact: true }).fill('Rapat evaluasi browser')
      await dialog.getByLabel('Divisi', { exact: true }).fill('Teknologi Informasi')
      await dialog.getByLabel('Pemohon', { exact: true }).fill('Sari')
      await dialog.getByLabel('PIC rapat', { exact: true }).fill('Budi')
      await dialog.getByText(/\d+ tersedia/).waitFor()
      expect(await dialog.getByText('Disarankan').isVisible(), 'a suggested host')
      await shot(page, '04-booking-dialog')
      await axe(page, 'booking dialog')
      await dialog.getByRole('button', { name: 'Buat meeting', exact: true }).click()
      await page.getByText('Meeting dibuat (mode latihan)').waitFor()

      // The drawer of the new meeting opens after the save.
      const drawer = page.getByRole('dialog', { name: 'Rapat evaluasi browser' })
      await drawer.waitFor()
      await drawer.getByText('Mode latihan tidak menghasilkan link Zoom asli.').waitFor()
      await shot(page, '05-detail-drawer')
      await axe(page, 'drawer')
      // Keyboard focus stays inside the open drawer.
      for (let i = 0; i < 25; i++) await page.keyboard.press('Tab')
      expect(await page.evaluate(() => !!document.activeElement?.closest('.drawer')), 'focus kept in the drawer')

      // Cancel it, through the confirmation.
      await drawer.getByRole('button', { name: 'Batalkan', exact: true }).click()
      const confirm = page.getByRole('alertdialog', { name: 'Batalkan meeting ini?' })
      await confirm.waitFor()
      expect(await confirm.getByText('“Rapat evaluasi browser” akan dibatalkan.').isVisible(), 'practice cancel body')
      await shot(page, '06-confirm-cancel')
      await axe(page, 'confirm')
      await confirm.getByRole('button', { name: 'Batalkan meeting' }).click()
      await page.getByText('Meeting dibatalkan', { exact: true }).waitFor()
      await drawer.getByRole('button', { name: 'Pesan ulang' }).waitFor()

      // Esc closes the drawer; the cancelled meeting leaves the board.
      await page.keyboard.press('Escape')
      await drawer.waitFor({ state: 'detached' })
      expect((await page.locator('.block', { hasText: 'Rapat evaluasi browser' }).count()) === 0, 'cancelled meeting off the board')

      // Sign out, then in again.
      await page.getByRole('button', { name: 'Keluar' }).click()
      await page.getByRole('heading', { name: 'Masuk' }).waitFor()
      await page.getByText('Anda sudah keluar').waitFor()
      expect(await page.getByText(/Tavro Meeting .*, mode latihan/).isVisible(), 'version foot')
      await shot(page, '07-login')
      await axe(page, 'login')
      await page.getByRole('button', { name: 'Lupa kata sandi?' }).click()
      await page.getByRole('heading', { name: 'Lupa kata sandi' }).waitFor()
      expect(await page.getByText(/Pemulihan lewat email belum aktif/).isVisible(), 'recovery off note')
      expect((await page.getByLabel('Email').count()) === 0, 'no field while recovery is off')
      await shot(page, '08-forgot')
      await axe(page, 'forgot')
      await page.getByRole('button', { name: 'Kembali ke Masuk' }).click()
      await page.getByLabel('Email').fill(admin.email)
      await page.getByLabel('Kata sandi').fill('salah-sandi-1')
      await page.getByRole('button', { name: 'Masuk', exact: true }).click()
      await page.locator('.form-error').waitFor()
      await page.getByLabel('Kata sandi').fill(admin.password)
      await page.getByRole('button', { name: 'Masuk', exact: true }).click()
      await page.getByRole('navigation', { name: 'Navigasi utama' }).waitFor()
    },
  },
  {
    name: 'narrow screens open on the agenda; the address keeps view and date',
    viewport: { width: 390, height: 844 },
    async run({ context, page, base }) {
      await setupAdmin(context, base)
      await page.goto(base + '/')
      await page.locator('.agenda').waitFor()
      expect(new URL(page.url()).search === '', `default view leaves no query: ${page.url()}`)
      await shot(page, '09-mobile-agenda')
      await axe(page, 'mobile agenda')
      await page.getByRole('button', { name: 'Buka navigasi' }).click()
      await page.getByRole('navigation', { name: 'Navigasi utama' }).getByText('Permintaan').waitFor()
      await shot(page, '09-mobile-nav')

      // A bad date falls back to today; an unknown view to the default.
      await page.goto(base + '/?d=bad&v=week')
      await page.locator('.week').waitFor()
      await page.goto(base + '/?v=year')
      await page.locator('.agenda').waitFor()
    },
  },
  {
    name: 'saving again unchanged resends the idempotency key; a change makes a new one',
    async run({ context, page, base }) {
      await setupAdmin(context, base)
      const keys = []
      await page.route('**/api/meetings', async (route) => {
        if (route.request().method() !== 'POST') return route.continue()
        keys.push(JSON.parse(route.request().postData() ?? '{}').idempotency_key)
        if (keys.length < 3) return route.fulfill({ status: 500, contentType: 'application/json', body: '{"error":"Gangguan uji"}' })
        return route.continue()
      })
      await page.goto(base + '/?new=1')
      const dialog = page.getByRole('dialog', { name: 'Buat meeting' })
      await dialog.waitFor()
      expect(new URL(page.url()).search === '', `?new=1 leaves the address: ${page.url()}`)
      await dialog.getByLabel('Judul meeting', { exact: true }).fill('Rapat kunci')
      await dialog.getByLabel('Divisi', { exact: true }).fill('Finance')
      await dialog.getByLabel('Pemohon', { exact: true }).fill('Sari')
      await dialog.getByLabel('PIC rapat', { exact: true }).fill('Budi')
      const save = dialog.getByRole('button', { name: 'Buat meeting', exact: true })
      for (let i = 0; i < 2; i++) {
        await dialog.getByText(/\d+ tersedia/).waitFor()
        await save.click()
        await dialog.getByText('Gangguan uji').waitFor()
        await dialog.getByText(/\d+ tersedia/).waitFor()
      }
      await dialog.getByLabel('Judul meeting', { exact: true }).fill('Rapat kunci!')
      await dialog.getByText(/\d+ tersedia/).waitFor()
      await save.click()
      await page.getByText('Meeting dibuat (mode latihan)').waitFor()
      expect(keys.length === 3 && keys[0] === keys[1] && keys[2] !== keys[1], `keys ${JSON.stringify(keys)}`)
      expect(/^[0-9a-f-]{36}$/.test(keys[0]), `key form ${keys[0]}`)
    },
  },
]
