// The staff pages beyond the board: requests, reports, activity, settings, tokens and the
// documentation gate, against the real program in practice mode.
import { readFileSync } from 'node:fs'
import { admin, apiCall, axe, expect, halfHourAhead, jakartaDayStart, meetingBody, setupAdmin, shot } from './harness.mjs'

/** A request a division asked for, starting `hoursAhead` from now on a 30-minute grid. */
function requestBody(topic, hoursAhead) {
  return meetingBody(topic, halfHourAhead(hoursAhead))
}

/** A request for 10:00 to 11:00 in Jakarta, `days` from today, whatever the hour of the run. */
function requestOnDay(topic, days) {
  return meetingBody(topic, jakartaDayStart(days) + 10 * 3600)
}

async function signIn(page, context, base) {
  await setupAdmin(context, base)
  await page.goto(base + '/')
  await page.getByRole('navigation', { name: 'Navigasi utama' }).waitFor()
}

export const tests = [
  {
    name: 'requests: reject with a reason, approve by picking a host',
    async run({ page, context, base }) {
      await signIn(page, context, base)
      for (const [topic, days] of [['Rapat anggaran', 1], ['Sosialisasi cuti', 2]]) {
        const r = await apiCall(context, base, 'POST', '/requests', requestOnDay(topic, days))
        expect(r.status === 200, `request: ${JSON.stringify(r.body)}`)
      }
      await page.getByRole('link', { name: /Permintaan/ }).click()
      await page.getByRole('heading', { name: 'Permintaan meeting' }).waitFor()
      await page.getByText('Rapat anggaran').waitFor()
      await shot(page, '20-requests')
      await axe(page, 'requests')

      const first = page.locator('li[data-request]', { hasText: 'Rapat anggaran' })
      await first.getByRole('button', { name: 'Tolak', exact: true }).click()
      await first.getByLabel('Alasan penolakan, dikirim ke pemohon secara manual').fill('Ruang penuh, pakai tanggal lain')
      await shot(page, '21-requests-reject')
      await first.getByRole('button', { name: 'Tolak permintaan' }).click()
      await page.getByText('Permintaan ditolak').waitFor()
      await page.getByRole('tab', { name: /Ditolak/ }).click()
      await page.getByText('Alasan ditolak: Ruang penuh, pakai tanggal lain').waitFor()

      await page.getByRole('tab', { name: /Menunggu/ }).click()
      const second = page.locator('li[data-request]', { hasText: 'Sosialisasi cuti' })
      await second.getByRole('button', { name: 'Pilih akun' }).click()
      const dialog = page.getByRole('dialog', { name: 'Proses permintaan' })
      await dialog.waitFor()
      await dialog.getByText(/\d+ tersedia/).waitFor()
      await dialog.getByRole('button', { name: 'Setujui dan buat meeting' }).click()
      await page.getByText('Meeting dibuat (mode latihan)').waitFor()
      await shot(page, '21b-requests-approved')
      await page.keyboard.press('Escape')
      await page.locator('li[data-request]', { hasText: 'Sosialisasi cuti' }).waitFor({ state: 'detached' })
      await page.getByRole('tab', { name: /Disetujui/ }).click()
      await page.locator('li[data-request]', { hasText: 'Sosialisasi cuti' }).getByRole('button', { name: 'Lihat meeting' }).waitFor()
      const doc = await apiCall(context, base, 'GET', '/bootstrap')
      const statuses = doc.body.requests.filter((r) => ['Rapat anggaran', 'Sosialisasi cuti'].includes(r.data.topic)).map((r) => `${r.data.topic}:${r.status}`).sort()
      expect(JSON.stringify(statuses) === JSON.stringify(['Rapat anggaran:rejected', 'Sosialisasi cuti:approved']), `stored ${statuses}`)
    },
  },
  {
    name: 'reports: the CSV bytes of this month; activity lists the history',
    async run({ page, context, base }) {
      await signIn(page, context, base)
      // A meeting whose topic begins like a formula and carries a quote.
      // The practice data may hold any host at that time: take the first that is free.
      const hosts = (await apiCall(context, base, 'GET', '/bootstrap')).body.hosts
      let made = null
      for (const h of hosts) {
        const body = { ...requestBody('=SUM(1) "rapat"', 2), host_id: h.id, idempotency_key: crypto.randomUUID(), recurrence: null }
        made = await apiCall(context, base, 'POST', '/meetings', body)
        if (made.status === 200) break
      }
      expect(made.status === 200, `meeting: ${JSON.stringify(made.body)}`)
      await page.getByRole('link', { name: /Laporan/ }).click()
      await page.getByRole('heading', { name: 'Laporan penggunaan' }).waitFor()
      await page.getByText('Beban per akun').waitFor()
      await shot(page, '22-reports')
      await axe(page, 'reports')
      const month = await page.locator('#report-month').inputValue()
      const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Ekspor CSV' }).click()])
      expect(download.suggestedFilename() === `penggunaan-zoom-${month}.csv`, `file ${download.suggestedFilename()}`)
      const bytes = readFileSync(await download.path())
      expect(bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf, 'UTF-8 byte-order mark')
      const text = bytes.subarray(3).toString('utf8')
      const lines = text.split('\r\n')
      expect(!text.replace(/\r\n/g, '').includes('\n'), 'rows end in CRLF only')
      expect(lines[0] === '"Judul","Divisi","PIC","Akun","Tanggal","Mulai WIB","Selesai WIB","Peserta","Status","Menit terjadwal","Menit aktual teramati","Peserta hadir"', `head ${lines[0]}`)
      const row = lines.find((l) => l.includes('SUM'))
      // The meeting may fall into next month near its end; then this month has only the head.
      if (row) {
        expect(row.startsWith(`"'=SUM(1) ""rapat""","Finance","Budi","`), `row ${row}`)
        expect(row.includes('"12","confirmed","60","Belum diketahui",""'), `row ${row}`)
      }

      await page.getByRole('link', { name: /Aktivitas/ }).click()
      await page.getByRole('heading', { name: 'Aktivitas', exact: true }).waitFor()
      await page.getByText('Hari ini').first().waitFor()
      await shot(page, '23-activity')
      await axe(page, 'activity')
      await page.getByPlaceholder('Saring riwayat').fill('tidak-ada-yang-cocok-xyz')
      await page.getByText('Tidak ada riwayat yang cocok.').waitFor()
    },
  },
  {
    name: 'settings: holidays kept across a save, booking rules, create a user',
    async run({ page, context, base }) {
      await signIn(page, context, base)
      const doc = (await apiCall(context, base, 'GET', '/bootstrap')).body
      const lastYear = new Date().getFullYear() - 1
      const org = { ...doc.org, holidays: [{ date: `${lastYear}-08-17`, name: 'HUT RI lama' }] }
      const set = await apiCall(context, base, 'PATCH', '/org', org)
      expect(set.status === 200, `org: ${JSON.stringify(set.body)}`)
      await page.goto(base + '/settings')
      await page.getByRole('heading', { name: 'Organisasi' }).waitFor()
      await page.getByText('Belum ada hari libur.', { exact: false }).waitFor()
      const year = new Date().getFullYear() + 1
      await page.getByLabel('Tanggal libur').fill(`${year}-03-20`)
      await page.getByLabel('Nama hari libur').fill('Nyepi')
      await page.getByLabel('Nama hari libur').press('Enter')
      await page.getByLabel('Tanggal libur').fill(`${year}-03-20`)
      await page.getByLabel('Nama hari libur').fill('Hari Suci Nyepi')
      await page.getByRole('button', { name: 'Tambah' }).click()
      expect((await page.locator('.holiday-list li').count()) === 1, 'same date replaces the name')
      await shot(page, '24-settings-general')
      await axe(page, 'settings')
      await page.getByRole('button', { name: 'Simpan organisasi' }).click()
      await page.getByText('Profil organisasi disimpan').waitFor()
      const after = (await apiCall(context, base, 'GET', '/bootstrap')).body.org.holidays
      expect(
        JSON.stringify(after) === JSON.stringify([{ date: `${lastYear}-08-17`, name: 'HUT RI lama' }, { date: `${year}-03-20`, name: 'Hari Suci Nyepi' }]),
        `holidays ${JSON.stringify(after)}`,
      )
      expect(await page.getByRole('button', { name: 'Simpan organisasi' }).isDisabled(), 'nothing left to save')

      await page.getByLabel('Pemesanan paling jauh').fill('45')
      // A refresh of the document (here: the window regains focus) keeps the edit.
      await Promise.all([page.waitForResponse((r) => r.url().endsWith('/api/bootstrap')), page.evaluate(() => window.dispatchEvent(new Event('focus')))])
      await page.waitForTimeout(100)
      expect((await page.getByLabel('Pemesanan paling jauh').inputValue()) === '45', 'edit kept across a refresh')
      await page.getByRole('button', { name: 'Simpan aturan' }).click()
      await page.getByText('Aturan pemesanan disimpan').waitFor()
      const policy = (await apiCall(context, base, 'GET', '/bootstrap')).body.policy
      expect(policy.horizon_days === 45, `policy ${JSON.stringify(policy)}`)

      await page.getByRole('link', { name: 'Pengguna', exact: true }).click()
      await page.getByRole('button', { name: 'Tambah pengguna' }).click()
      await page.getByLabel('Nama', { exact: true }).fill('Dewi Operator')
      await page.getByLabel('Email', { exact: true }).fill('dewi@kantor.example')
      await page.getByLabel('Kata sandi awal').fill('sandi-dewi-1')
      await page.getByRole('button', { name: 'Tambah pengguna' }).click()
      await page.getByText('Dewi Operator ditambahkan').waitFor()
      const row = page.locator('tr[data-user="dewi@kantor.example"]')
      await row.waitFor()
      expect(await page.locator(`tr[data-user="${admin.email}"] select`).isDisabled(), 'own role locked')
      expect((await page.locator(`tr[data-user="${admin.email}"]`).getByRole('button', { name: 'Nonaktifkan' }).count()) === 0, 'no self deactivation')
      await shot(page, '25-settings-users')
      await axe(page, 'users')
      await row.getByRole('button', { name: 'Nonaktifkan' }).click()
      await page.getByRole('alertdialog').getByRole('button', { name: 'Nonaktifkan' }).click()
      await page.getByText('Pengguna dinonaktifkan').waitFor()
      await row.getByText('Nonaktif', { exact: true }).waitFor()
    },
  },
  {
    name: 'API tokens: create, shown once, listed; the documentation gate',
    async run({ page, context, base }) {
      await signIn(page, context, base)
      await page.goto(base + '/settings/api')
      await page.getByText('Belum ada token').waitFor()
      await page.getByRole('button', { name: 'Buat token' }).first().click()
      await page.getByLabel('Nama aplikasi').fill('Portal HR')
      await page.getByLabel('Berlaku').selectOption({ label: 'Tanpa batas waktu' })
      await page.locator('form').getByRole('button', { name: 'Buat token' }).click()
      await page.getByText('Token "Portal HR" dibuat. Salin sekarang.').waitFor()
      const token = (await page.locator('[data-fresh-token]').textContent()).trim()
      expect(/^qx_/.test(token), `token ${token}`)
      const row = page.locator('tr[data-token="Portal HR"]')
      await row.getByText('Tanpa batas').waitFor()
      await row.getByText('Belum pernah').waitFor()
      expect(await page.getByText(`Authorization: Bearer ${token}`, { exact: true }).isVisible(), 'header with the fresh token')
      await shot(page, '26-settings-tokens')
      await axe(page, 'tokens')
      await page.getByRole('button', { name: 'Sudah saya simpan' }).click()
      expect((await page.locator('[data-fresh-token]').count()) === 0, 'token box gone')

      // The documentation page asks for a token; a wrong one is refused with a message.
      const docs = await context.newPage()
      await docs.goto(base + '/docs.html')
      await docs.getByLabel('Token API').waitFor()
      await shot(docs, '27-docs-gate')
      await docs.getByLabel('Token API').fill('  qx_salah  ')
      await docs.getByRole('button', { name: 'Buka dokumentasi' }).click()
      await docs.getByRole('alert').waitFor()
      expect(((await docs.getByRole('alert').textContent()) ?? '').length > 0, 'refusal shown')
      expect((await docs.evaluate(() => sessionStorage.getItem('tavro.api-docs.token'))) === null, 'refused token not kept')
      await docs.getByLabel('Token API').fill(token)
      await docs.getByRole('button', { name: 'Buka dokumentasi' }).click()
      await docs.locator('.swagger-ui .info').waitFor({ timeout: 15000 })
      await shot(docs, '28-docs')
      expect((await docs.evaluate(() => sessionStorage.getItem('tavro.api-docs.token'))) === token, 'token kept in the tab')
      // A call tried from the page (trying is on from the start) carries the token and reads the
      // practice hosts.
      const hosts = docs.locator('.opblock', { has: docs.locator('.opblock-summary-path', { hasText: /^\/hosts$/ }) }).first()
      await hosts.locator('.opblock-summary').click()
      await hosts.getByRole('button', { name: 'Execute' }).click()
      await hosts.locator('.live-responses-table .response-col_status', { hasText: '200' }).waitFor()
      const answered = (await hosts.locator('.live-responses-table').first().textContent()) ?? ''
      expect(answered.includes('"id"') && answered.includes('"hosts"'), `hosts answered: ${answered.slice(0, 300)}`)
      await docs.close()
      await page.reload()
      await row.getByText('Belum pernah').waitFor({ state: 'detached' })
    },
  },
]
