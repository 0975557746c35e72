// Backup and restore through the pane, and the requester portal, against the real program in
// practice mode.
import { randomBytes } from 'node:crypto'
import { closeSync, mkdtempSync, openSync, readFileSync, rmSync, writeFileSync, ftruncateSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { admin, apiCall, axe, expect, halfHourAhead, meetingBody, setupAdmin, shot } from './harness.mjs'

async function signIn(page, base, email, password) {
  await page.goto(base + '/')
  await page.getByRole('heading', { name: 'Masuk' }).waitFor()
  await page.getByLabel('Email').fill(email)
  await page.getByLabel('Kata sandi').fill(password)
  await page.getByRole('button', { name: 'Masuk', exact: true }).click()
}

/** A request of a division, `hoursAhead` from now on a 30-minute grid, with a long agenda. */
function requestBody(topic, hoursAhead, agenda = '') {
  return meetingBody(topic, halfHourAhead(hoursAhead), { agenda })
}

const topicsOf = async (context, base) =>
  (await apiCall(context, base, 'GET', '/bootstrap')).body.requests.map((r) => r.data.topic)

/** The next Wednesday in UTC as YYYY-MM-DD, at least two days ahead. */
function nextWednesday() {
  const d = new Date(Date.now() + 2 * 86400000)
  while (d.getUTCDay() !== 3) d.setUTCDate(d.getUTCDate() + 1)
  return d.toISOString().slice(0, 10)
}

export const tests = [
  {
    name: 'backup: download, restore the same file (over 32 KiB, encoded once); a huge file refused before upload',
    async run({ page, context, base }) {
      await setupAdmin(context, base)
      // Requests with agendas of random text make the backup larger than one 32 KiB piece even
      // after compression.
      for (let i = 0; i < 30; i++) {
        const r = await apiCall(context, base, 'POST', '/requests', requestBody(`Sebelum cadangan ${i}`, 30 + i, randomBytes(900).toString('base64').slice(0, 1200)))
        expect(r.status === 200, `request: ${JSON.stringify(r.body)}`)
      }
      await page.goto(base + '/settings/backup')
      await page.getByRole('heading', { name: 'Unduh cadangan' }).waitFor()
      await page.getByText('Cadangan pertama dibuat satu jam setelah server berjalan.').waitFor()

      await page.getByLabel('Kata sandi cadangan').first().fill('sandi-cadangan-1')
      await page.getByLabel('Ulangi kata sandi').fill('sandi-cadangan-2')
      await page.getByRole('button', { name: 'Unduh cadangan' }).click()
      await page.getByText('Konfirmasi kata sandi cadangan tidak sama').waitFor()
      await page.getByLabel('Ulangi kata sandi').fill('sandi-cadangan-1')
      const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Unduh cadangan' }).click()])
      await page.getByText('Cadangan diunduh. Simpan kata sandinya di tempat aman').waitFor()
      expect(/^tavro-meeting-.*\.qxbk$/.test(download.suggestedFilename()), `file ${download.suggestedFilename()}`)
      const bytes = readFileSync(await download.path())
      expect(bytes.length > 32768, `backup of ${bytes.length} bytes is not over 32 KiB`)
      expect((await page.getByLabel('Kata sandi cadangan').first().inputValue()) === '', 'password emptied')
      await shot(page, '30-settings-backup')
      await axe(page, 'backup')

      const after = await apiCall(context, base, 'POST', '/requests', requestBody('Sesudah cadangan', 90))
      expect(after.status === 200, `request: ${JSON.stringify(after.body)}`)

      const dir = mkdtempSync(join(tmpdir(), 'tavro-restore-'))
      try {
        // Over ~48 MiB the pane refuses before anything is sent.
        const huge = join(dir, 'besar.qxbk')
        const fd = openSync(huge, 'w')
        ftruncateSync(fd, 49 * 1024 * 1024)
        closeSync(fd)
        const posted = []
        page.on('request', (r) => {
          if (r.url().endsWith('/api/restore')) posted.push(r.postData() ?? '')
        })
        await page.getByLabel('Berkas cadangan').setInputFiles(huge)
        await page.getByRole('button', { name: 'Pulihkan data' }).click()
        await page.getByText('Berkas cadangan terlalu besar untuk diunggah (maksimal sekitar 48 MB).').waitFor()
        expect(posted.length === 0, 'nothing uploaded for the huge file')
        expect((await page.getByRole('alertdialog').count()) === 0, 'no confirmation for the huge file')

        const file = join(dir, download.suggestedFilename())
        writeFileSync(file, bytes)
        await page.getByLabel('Berkas cadangan').setInputFiles(file)
        await page.getByLabel('Kata sandi cadangan').nth(1).fill('sandi-cadangan-1')
        await page.getByRole('button', { name: 'Pulihkan data' }).click()
        const confirm = page.getByRole('alertdialog', { name: 'Pulihkan dari cadangan?' })
        await confirm.waitFor()
        await shot(page, '31-settings-restore-confirm')
        await confirm.getByRole('button', { name: 'Pulihkan', exact: true }).click()
        await page.getByText(/^Pemulihan selesai: \d+ data$/).waitFor()
        expect(posted.length === 1, `one upload, not ${posted.length}`)
        const sent = JSON.parse(posted[0])
        expect(sent.password === 'sandi-cadangan-1', 'password sent')
        expect(sent.data === bytes.toString('base64'), 'the file as one standard Base64 text')
      } finally {
        rmSync(dir, { recursive: true, force: true })
      }

      // Sessions went with the restore; sign in again and find the data of the backup.
      await context.clearCookies()
      await signIn(page, base, admin.email, admin.password)
      await page.getByRole('navigation', { name: 'Navigasi utama' }).waitFor()
      const topics = await topicsOf(context, base)
      expect(topics.includes('Sebelum cadangan 0') && topics.includes('Sebelum cadangan 29'), 'backed-up requests restored')
      expect(!topics.includes('Sesudah cadangan'), 'later request gone')
    },
  },
  {
    name: 'portal: a requester submits a request and withdraws it',
    async run({ browser, context, base }) {
      await setupAdmin(context, base)
      const made = await apiCall(context, base, 'POST', '/users', { name: 'Sari Pemohon', email: 'sari@kantor.example', role: 'requester', password: 'sandi-sari-1' })
      expect(made.status === 200 || made.status === 201, `user: ${JSON.stringify(made.body)}`)
      const own = await browser.newContext({ viewport: { width: 1280, height: 900 }, locale: 'id-ID', timezoneId: 'Asia/Jakarta' })
      try {
        const page = await own.newPage()
        const errors = []
        page.on('pageerror', (e) => errors.push(String(e)))
        await signIn(page, base, 'sari@kantor.example', 'sandi-sari-1')
        await page.getByRole('heading', { name: 'Halo, Sari' }).waitFor()
        await page.getByText('Belum ada permintaan. Isi formulir untuk mengajukan meeting pertama.').waitFor()
        expect((await page.getByLabel('PIC rapat').inputValue()) === 'Sari Pemohon', 'PIC defaults to the user')

        await page.getByLabel('Judul meeting').fill('Sosialisasi kebijakan cuti')
        await page.getByLabel('Tanggal').fill(nextWednesday())
        await page.getByLabel('Mulai').fill('10:00')
        // Exactly: the mark of an end on the next day, offered now, is named with the same word.
        await page.getByLabel('Selesai', { exact: true }).fill('09:30')
        await page.getByLabel('Divisi').fill('Human Resources')
        await page.getByRole('button', { name: 'Kirim permintaan' }).click()
        // The send stops where the times say so, in their alert.
        await page.getByRole('alert').filter({ hasText: 'Jam selesai harus setelah jam mulai' }).waitFor()
        await page.getByLabel('Selesai', { exact: true }).fill('11:30')
        await page.getByLabel('Berulang').selectOption({ label: 'Setiap minggu' })
        await page.getByLabel('Sebanyak').fill('4')
        await page.getByLabel('Agenda').fill('Perubahan cuti tahunan')
        await page.getByRole('button', { name: 'Kirim permintaan' }).click()
        await page.getByText('Permintaan terkirim ke IT Support').waitFor()
        const card = page.locator('li[data-request]', { hasText: 'Sosialisasi kebijakan cuti' })
        await card.getByText('Menunggu', { exact: true }).waitFor()
        await card.getByText('4 jadwal').waitFor()
        await card.getByText(/^10:00–11:30, Rabu, /).waitFor()
        expect((await page.getByLabel('Judul meeting').inputValue()) === '', 'topic emptied')
        expect((await page.getByLabel('Agenda').inputValue()) === '', 'agenda emptied')
        expect((await page.getByLabel('Berulang').inputValue()) === '', 'repetition off')
        await shot(page, '32-portal-request')
        await axe(page, 'portal')

        const asked = (await apiCall(context, base, 'GET', '/bootstrap')).body.requests.find((r) => r.data.topic === 'Sosialisasi kebijakan cuti')
        expect(asked?.status === 'submitted', `stored ${JSON.stringify(asked)}`)
        expect(asked.data.end_at - asked.data.start_at === 5400 && asked.data.division === 'Human Resources', `data ${JSON.stringify(asked.data)}`)
        expect(JSON.stringify(asked.recurrence && { kind: asked.recurrence.kind, interval: asked.recurrence.interval, count: asked.recurrence.count }) === JSON.stringify({ kind: 'weekly', interval: 1, count: 4 }), `recurrence ${JSON.stringify(asked.recurrence)}`)

        await card.getByRole('button', { name: 'Tarik permintaan' }).click()
        const confirm = page.getByRole('alertdialog', { name: 'Tarik permintaan ini?' })
        await confirm.getByText('"Sosialisasi kebijakan cuti" belum diproses IT Support dan akan dihapus dari antrean.').waitFor()
        await confirm.getByRole('button', { name: 'Tarik permintaan' }).click()
        await page.getByText('Permintaan ditarik').waitFor()
        await card.getByText('Ditarik', { exact: true }).waitFor()
        expect((await card.getByRole('button', { name: 'Tarik permintaan' }).count()) === 0, 'no withdraw on a withdrawn request')
        await shot(page, '33-portal-withdrawn')
        const later = (await apiCall(context, base, 'GET', '/bootstrap')).body.requests.find((r) => r.id === asked.id)
        expect(!later || later.status === 'withdrawn', `after withdrawal ${JSON.stringify(later)}`)
        if (errors.length) throw new Error(`page errors:\n${errors.join('\n')}`)
      } finally {
        await own.close()
      }
    },
  },
]
