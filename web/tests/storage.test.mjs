// The program's database goes down under a signed-in person and comes back: the page never shows
// the sign-in screen, the board stays under a note that it may be stale, and a booking typed in
// the open form is kept and goes through once the database is back; the booking dialog's error
// goes once the store answers again, and the rail claims no sync while the store is out of reach.
import { apiCall, axe, expect, setupAdmin, shot } from './harness.mjs'

const kStorageFailed = 'Penyimpanan gagal; coba kembali'
const kSyncUnknown = 'Status sinkron belum diketahui'
const kLaptop = { width: 1366, height: 768 }
const kPhone = { width: 390, height: 844 }

async function notSignIn(page, when) {
  expect((await page.getByRole('heading', { name: 'Masuk' }).count()) === 0, `the sign-in screen shows ${when}`)
  expect((await page.getByLabel('Kata sandi').count()) === 0, `a password field shows ${when}`)
}

/** Screenshots of the page as it stands on a laptop and on a phone. */
async function shots(page, name) {
  await shot(page, `${name}-laptop`)
  for (const [size, viewport] of [['phone', kPhone], ['laptop', kLaptop]]) {
    await page.setViewportSize(viewport)
    // The rail slides out of the phone's view; the picture is taken once it has.
    await page.evaluate(() => Promise.all(document.getAnimations().map((a) => a.finished.catch(() => null))))
    if (size === 'phone') await shot(page, `${name}-${size}`)
  }
}

/**
 * Starts recording the rail's sync line whenever the page changes while the error banner shows;
 * `railWhileDown` reads what it recorded.
 */
async function watchRail(page) {
  await page.evaluate(() => {
    window.__railWhileDown = new Set()
    const look = () => {
      if (document.querySelector('.banner.error')) window.__railWhileDown.add(document.querySelector('.rail-note .linkish')?.textContent.trim())
    }
    new MutationObserver(look).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true })
  })
}
const railWhileDown = (page) => page.evaluate(() => [...window.__railWhileDown])

export const tests = [
  {
    name: 'a storage failure keeps the person signed in: the board stays, the typed booking stays open, both come back',
    postgres: true,
    viewport: kLaptop,
    async run({ context, page, base, postgres }) {
      await setupAdmin(context, base)

      // Opened while the database is down: the start waits with the error instead of asking to
      // sign in, and finds the session by itself once the database is back.
      await postgres.stop()
      await page.goto(base + '/')
      await page.getByRole('alert').getByText(kStorageFailed).waitFor()
      await page.getByText('Tavro Meeting mencoba memuat lagi dengan sendirinya.').waitFor()
      await notSignIn(page, 'at a start that failed')
      await shots(page, '30-storage-failure-start')
      await axe(page, 'start that failed')
      await postgres.start()
      const nav = page.getByRole('navigation', { name: 'Navigasi utama' })
      await nav.waitFor({ timeout: 60000 })
      await page.getByText(/akun siap menerima pemesanan/).waitFor()

      // The poll fails (the window's focus reads at once): the board stays under the error, marked
      // as possibly stale, until a poll reads again by itself.
      const banner = page.locator('.banner.error')
      const stale = banner.getByText('Jadwal di bawah ini mungkin belum terbaru; pembaruan dicoba terus.')
      await postgres.stop()
      await page.evaluate(() => window.dispatchEvent(new Event('focus')))
      await banner.getByText(`${kStorageFailed}.`, { exact: false }).waitFor()
      await stale.waitFor()
      expect(await page.getByText(/akun siap menerima pemesanan/).isVisible(), 'the board stays under the error')
      await notSignIn(page, 'after a failed poll')
      await shots(page, '31-storage-failure-board')
      await axe(page, 'board with a failed poll')
      await postgres.start()
      await banner.waitFor({ state: 'detached', timeout: 60000 })

      await page.keyboard.press('n')
      const dialog = page.getByRole('dialog', { name: 'Buat meeting' })
      await dialog.waitFor()
      const typed = [
        ['Judul meeting', 'Rapat saat penyimpanan gagal'],
        ['Divisi', 'Keuangan'],
        ['Pemohon', 'Sari'],
        ['PIC rapat', 'Budi'],
      ]
      for (const [label, value] of typed) await dialog.getByLabel(label, { exact: true }).fill(value)
      await dialog.getByText(/[1-9]\d* tersedia/).waitFor()
      const save = dialog.getByRole('button', { name: 'Buat meeting', exact: true })

      // The database stops; the save fails with the server's text and the form keeps what was typed.
      await postgres.stop()
      await save.click()
      await dialog.getByRole('alert').getByText(kStorageFailed).waitFor()
      await dialog.getByText('Akun belum dapat diperiksa. Pemeriksaan diulang saat server menjawab lagi.').waitFor()
      for (const [label, value] of typed) {
        const now = await dialog.getByLabel(label, { exact: true }).inputValue()
        expect(now === value, `${label} after the failed save: "${now}"`)
      }
      await page.evaluate(() => window.dispatchEvent(new Event('focus')))
      await stale.waitFor({ state: 'attached' })
      expect(await dialog.isVisible(), 'the booking form stays open while the poll fails')
      await notSignIn(page, 'after a failed save')
      await shots(page, '32-storage-failure-booking')

      // Back again: the poll reads by itself, the note goes, the host list comes back, and the
      // same form saves.
      await postgres.start()
      await banner.waitFor({ state: 'detached', timeout: 60000 })
      await dialog.getByText(/[1-9]\d* tersedia/).waitFor()
      const title = await dialog.getByLabel('Judul meeting', { exact: true }).inputValue()
      expect(title === 'Rapat saat penyimpanan gagal', `title after the database came back: "${title}"`)
      await save.click()
      await page.getByText('Meeting dibuat (mode latihan)').waitFor()
      await page.getByRole('dialog', { name: 'Rapat saat penyimpanan gagal' }).waitFor()
    },
  },
  {
    name: 'the booking dialog lets go of a storage failure once the store answers again, and the rail claims no sync while the store is out of reach',
    postgres: true,
    viewport: kLaptop,
    async run({ context, page, base, postgres }) {
      await setupAdmin(context, base)
      expect((await apiCall(context, base, 'POST', '/sync', {})).status < 300, 'sync')
      await page.goto(base + '/')
      const rail = page.locator('.rail')
      await rail.getByText('Sinkron baru saja').waitFor()
      await watchRail(page)
      const banner = page.locator('.banner.error')

      await page.keyboard.press('n')
      const dialog = page.getByRole('dialog', { name: 'Buat meeting' })
      for (const [label, value] of [
        ['Judul meeting', 'Rapat setelah penyimpanan pulih'],
        ['Divisi', 'Keuangan'],
        ['Pemohon', 'Sari'],
        ['PIC rapat', 'Budi'],
      ])
        await dialog.getByLabel(label, { exact: true }).fill(value)
      await dialog.getByText(/[1-9]\d* tersedia/).waitFor()
      const alert = dialog.getByRole('alert')

      // A save fails: the board reads at once, its banner shows, and the rail no longer says
      // when the last sync was. Once the store is back, the dialog's error goes with the banner.
      await postgres.stop()
      await dialog.getByRole('button', { name: 'Buat meeting', exact: true }).click()
      await alert.getByText(kStorageFailed).waitFor()
      await banner.waitFor()
      await rail.getByText(kSyncUnknown).waitFor()
      await shot(page, '32-storage-outage-dialog-rail-laptop')
      await postgres.start()
      await banner.waitFor({ state: 'detached', timeout: 60000 })
      await alert.waitFor({ state: 'detached', timeout: 10000 })
      await dialog.getByText(/[1-9]\d* tersedia/).waitFor()
      await rail.getByText(/^Sinkron /).waitFor()

      // A host check fails while nothing is saved; the board learns of it on its next read. The
      // check's error goes too once the store answers.
      await postgres.stop()
      await dialog.getByLabel('Jumlah peserta', { exact: true }).fill('20')
      await alert.getByText(kStorageFailed).waitFor()
      await page.evaluate(() => window.dispatchEvent(new Event('focus')))
      await rail.getByText(kSyncUnknown).waitFor()
      await postgres.start()
      await banner.waitFor({ state: 'detached', timeout: 60000 })
      await alert.waitFor({ state: 'detached', timeout: 10000 })
      await dialog.getByText(/[1-9]\d* tersedia/).waitFor()

      const shown = await railWhileDown(page)
      expect(shown.length && shown.every((text) => text === kSyncUnknown), `the rail said ${JSON.stringify(shown)} while the store was out of reach`)
    },
  },
]
