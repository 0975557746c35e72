// Zoom accounts: the connection wizard against a loopback stand-in for Zoom (live mode), host
// tuning, the public address, a failed operation dismissed; practice accounts; what an operator
// is not offered.
import { mkdtempSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { apiCall, axe, expect, setupAdmin, shot } from './harness.mjs'
import { startFakeZoom } from './fake-zoom.mjs'

const zoomUsers = [
  { id: 'u-ani', email: 'ani@kantor.example', first_name: 'Ani', last_name: 'Wijaya', type: 2, status: 'active' },
  { id: 'u-budi', email: 'budi@kantor.example', display_name: 'Budi Santoso', type: 2, status: 'active' },
  { id: 'u-citra', email: 'citra@kantor.example', display_name: 'Citra Lestari', type: 2, status: 'active' },
  { id: 'u-dodi', email: 'dodi@kantor.example', display_name: 'Dodi Basic', type: 1, status: 'active' },
  { id: 'u-eka', email: 'eka@kantor.example', display_name: 'Eka Tanpa Lisensi', type: 4, status: 'active' },
]
const zoom = await startFakeZoom({ users: zoomUsers })
// A connection from the server's file, with credentials Zoom refuses.
const connectionsFile = join(mkdtempSync(join(tmpdir(), 'tavro-zoom-file-')), 'connections.json')
writeFileSync(connectionsFile, JSON.stringify([{ id: 'zoom-cabang', name: 'Zoom Cabang', account_id: zoom.accountId, client_id: 'client-lama', client_secret: 'rahasia-lama' }]))

async function signIn(page, context, base) {
  await setupAdmin(context, base)
  await page.goto(base + '/hosts')
  await page.getByRole('heading', { name: 'Akun Zoom', exact: true }).waitFor()
}

async function waitFor(check, what, ms = 15000) {
  const deadline = Date.now() + ms
  for (;;) {
    const value = await check()
    if (value) return value
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`)
    await new Promise((r) => setTimeout(r, 200))
  }
}

export const tests = [
  {
    name: 'hosts: the connection wizard against the fake Zoom, host tuning, the public address',
    env: zoom.env,
    async run({ page, context, base }) {
      await signIn(page, context, base)
      await page.getByText('Belum ada akun Zoom yang terhubung').waitFor()
      await shot(page, '40-hosts-empty')
      await axe(page, 'hosts empty')

      await page.getByRole('button', { name: 'Hubungkan akun Zoom' }).click()
      const wizard = page.getByRole('dialog', { name: 'Hubungkan akun Zoom' })
      await wizard.getByRole('heading', { name: 'Scopes' }).waitFor()
      expect(await wizard.getByText('HTTPS publik').isVisible(), 'a loopback endpoint is not public')
      expect(!(await wizard.getByText(/8080/).count()), 'the hint names no fixed port')
      await wizard.getByRole('button', { name: /meeting:read:list_past_instances:admin/ }).waitFor()
      await wizard.getByLabel('Tempel Secret Token dari Zoom').fill('  token-webhook-uji-123  ')
      await wizard.getByRole('button', { name: 'Simpan', exact: true }).click()
      await page.getByText('Secret Token disimpan. Sekarang klik Validate di Zoom').waitFor()
      await wizard.getByText('Tersimpan, klik Validate di Zoom').waitFor()
      await shot(page, '41-wizard-guide')
      await axe(page, 'wizard guide')
      await wizard.getByRole('button', { name: 'Lanjut isi kredensial' }).click()

      // Credentials: the form's own byte rule, then Zoom's refusal, then the good ones.
      await wizard.getByLabel('Nama koneksi').fill('Zoom Kantor Pusat')
      await wizard.getByLabel('Account ID').fill(zoom.accountId)
      await wizard.getByLabel('Client ID').fill('client id')
      await wizard.getByLabel('Client Secret').fill(zoom.clientSecret)
      await wizard.getByText('terisi dari langkah Feature').waitFor()
      await wizard.getByRole('button', { name: 'Uji dan hubungkan' }).click()
      await wizard.getByText('Client ID: 4 sampai 200 byte tanpa spasi').waitFor()
      await wizard.getByLabel('Client ID').fill(zoom.clientId)
      await wizard.getByLabel('Client Secret').fill('rahasia-salah')
      await wizard.getByRole('button', { name: 'Uji dan hubungkan' }).click()
      await wizard.getByRole('alert').waitFor()
      expect(((await wizard.getByRole('alert').textContent()) ?? '').trim().length > 0, 'Zoom refusal shown')
      expect((await apiCall(context, base, 'GET', '/bootstrap')).body.connections.length === 0, 'nothing stored on a refusal')
      await wizard.getByRole('button', { name: 'Tampilkan' }).click()
      expect((await wizard.getByLabel('Client Secret').getAttribute('type')) === 'text', 'secret shown')
      await wizard.getByLabel('Client Secret').fill(zoom.clientSecret)
      await shot(page, '42-wizard-credentials')
      await axe(page, 'wizard credentials')
      await wizard.getByRole('button', { name: 'Uji dan hubungkan' }).click()
      await page.getByText('Zoom Kantor Pusat terhubung ke Zoom').waitFor()

      // Hosts: licensed users that are not hosts yet, the Basic warning, then adding three.
      const pick = page.getByRole('dialog', { name: 'Pilih host dari Zoom Kantor Pusat' })
      await pick.locator('[data-zoom-user="eka@kantor.example"]').waitFor()
      const order = await pick.locator('[data-zoom-user]').evaluateAll((els) => els.map((e) => e.getAttribute('data-zoom-user')))
      expect(order.join() === 'ani@kantor.example,budi@kantor.example,citra@kantor.example,dodi@kantor.example,eka@kantor.example', `order ${order}`)
      await pick.locator('[data-zoom-user="dodi@kantor.example"] input').check()
      await pick.getByText('Pengguna Basic hanya dapat menjadi host', { exact: false }).waitFor()
      await pick.locator('[data-zoom-user="dodi@kantor.example"] input').uncheck()
      await pick.getByRole('button', { name: 'Pilih semua berlisensi' }).click()
      await pick.getByText('3 pengguna dipilih').waitFor()
      await pick.getByLabel('Cari nama atau email').fill('CITRA')
      expect((await pick.locator('[data-zoom-user]').count()) === 1, 'search by name, any case')
      await pick.getByLabel('Cari nama atau email').fill('')
      await shot(page, '43-wizard-hosts')
      await axe(page, 'wizard hosts')
      await pick.getByRole('button', { name: 'Kelola 3 host' }).click()
      await page.getByText('3 host ditambahkan. Jadwal sedang disinkronkan dari Zoom').waitFor()
      await pick.waitFor({ state: 'detached' })

      const doc = (await apiCall(context, base, 'GET', '/bootstrap')).body
      expect(doc.hosts.map((h) => h.email).sort().join() === 'ani@kantor.example,budi@kantor.example,citra@kantor.example', `hosts ${doc.hosts.map((h) => h.email)}`)
      expect(doc.connections[0].has_webhook_secret === true, 'the staged secret went with the new connection')
      const section = page.locator('section[data-connection="Zoom Kantor Pusat"]')
      await section.locator('tr[data-host="Ani Wijaya"]').waitFor()
      await section.getByText('Terhubung', { exact: true }).waitFor()
      await section.getByText('Secret Token tersimpan').waitFor()

      // Picking again: existing hosts are checked and locked, and nothing is sent for them.
      await section.getByRole('button', { name: 'Pilih host' }).first().click()
      const again = page.getByRole('dialog', { name: 'Pilih host dari Zoom Kantor Pusat' })
      const ani = again.locator('[data-zoom-user="ani@kantor.example"]')
      await ani.getByText('Sudah dikelola').waitFor()
      expect((await ani.locator('input').isChecked()) && (await ani.locator('input').isDisabled()), 'existing host locked')
      expect(await again.getByRole('button', { name: 'Kelola 0 host' }).isDisabled(), 'nothing to add')
      await again.getByRole('button', { name: 'Selesai nanti' }).click()

      await section.getByRole('button', { name: 'Uji koneksi' }).click()
      await page.getByText('Zoom Kantor Pusat terhubung', { exact: true }).waitFor()

      // A host's name, capacity and lane colour.
      await section.getByRole('button', { name: 'Ubah Budi Santoso' }).click()
      await section.getByLabel('Nama di Tavro Meeting').fill('Zoom Rapat Besar')
      await section.getByLabel('Kapasitas peserta').fill('500')
      await section.getByLabel('Warna #c43f6a').check()
      await section.getByRole('button', { name: 'Simpan', exact: true }).click()
      await page.getByText('Akun diperbarui').waitFor()
      await section.locator('tr[data-host="Zoom Rapat Besar"]').getByText('500').waitFor()
      const budi = (await apiCall(context, base, 'GET', '/bootstrap')).body.hosts.find((h) => h.email === 'budi@kantor.example')
      expect(budi.capacity === 500 && budi.color === '#c43f6a', `host ${JSON.stringify(budi)}`)
      await section.getByRole('switch', { name: 'Terima pemesanan untuk Citra Lestari' }).click()
      await page.getByText('Citra Lestari tidak menerima pemesanan').waitFor()

      // The public address: an https name hides the warning.
      await section.getByText('Event Subscription (webhook)').click()
      await section.getByRole('button', { name: 'Alamat' }).click()
      await section.getByLabel('Alamat publik Tavro Meeting').fill('https://meeting.kantor.example')
      await section.getByRole('button', { name: 'Simpan', exact: true }).click()
      await page.getByText('Alamat publik disimpan').waitFor()
      await section.getByText('https://meeting.kantor.example/api/webhooks/zoom').waitFor()
      expect(!(await section.getByText('HTTPS publik').count()), 'no warning for a public https address')
      await shot(page, '44-hosts-live')
      await axe(page, 'hosts live')

      // Editing keeps the credentials unless asked to replace them.
      await section.getByRole('button', { name: 'Ubah', exact: true }).click()
      const edit = page.getByRole('dialog', { name: 'Ubah koneksi Zoom Kantor Pusat' })
      await edit.getByText('tersimpan, isi untuk mengganti').waitFor()
      expect(!(await edit.getByLabel('Client Secret').count()), 'credentials hidden until the switch')
      await edit.getByLabel('Nama koneksi').fill('Zoom Pusat')
      await edit.getByRole('button', { name: 'Simpan', exact: true }).click()
      await page.getByText('Koneksi diperbarui').waitFor()
      const renamed = page.locator('section[data-connection="Zoom Pusat"]')
      await renamed.waitFor()

      // Removing the connection takes its hosts along.
      await renamed.getByRole('button', { name: 'Hapus', exact: true }).click()
      await page.getByRole('alertdialog', { name: 'Hapus koneksi Zoom Pusat?' }).getByRole('button', { name: 'Hapus koneksi' }).click()
      await page.getByText('Koneksi dihapus').waitFor()
      await page.getByText('Belum ada akun Zoom yang terhubung').waitFor()
      const left = (await apiCall(context, base, 'GET', '/bootstrap')).body
      expect(left.connections.length === 0 && left.hosts.length === 0, `left ${JSON.stringify(left.hosts)}`)
    },
  },
  {
    name: 'hosts: a file connection, a refused test; a meeting Zoom refuses fails and is dismissed',
    env: { ...zoom.env, ZOOM_CONNECTIONS_FILE: connectionsFile },
    async run({ page, context, base }) {
      await signIn(page, context, base)
      const fromFile = page.locator('section[data-connection="Zoom Cabang"]')
      await fromFile.getByText('Dari berkas server').waitFor()
      await fromFile.getByText('Belum diuji').waitFor()
      expect(!(await fromFile.getByRole('button', { name: 'Hapus', exact: true }).count()), 'no removal of a file connection')
      // Zoom answers the test, and the refusal comes back as the connection's error.
      await fromFile.getByRole('button', { name: 'Uji koneksi' }).click()
      await page.locator('.toast.error').waitFor()
      await fromFile.getByText('Bermasalah').waitFor()
      await fromFile.getByRole('alert').waitFor()
      await fromFile.getByRole('button', { name: 'Ubah', exact: true }).click()
      const edit = page.getByRole('dialog', { name: 'Ubah koneksi Zoom Cabang' })
      await edit.getByLabel('Nama koneksi').waitFor()
      expect(!(await edit.getByText('Ganti kredensial aplikasi').count()), 'no credential switch for a file connection')
      expect(!(await edit.getByText('Secret Token webhook').count()), 'no webhook secret for a file connection')
      await shot(page, '45a-hosts-file-connection')
      await edit.getByRole('button', { name: 'Batal' }).click()
      await edit.waitFor({ state: 'detached' })

      const made = await apiCall(context, base, 'POST', '/connections', { name: 'Zoom Uji', account_id: zoom.accountId, client_id: zoom.clientId, client_secret: zoom.clientSecret })
      expect(made.status === 200, `connection ${JSON.stringify(made.body)}`)
      const added = await apiCall(context, base, 'POST', `/connections/${made.body.connection.id}/users`, { users: ['u-ani'] })
      expect(added.status === 200 && added.body.hosts.length === 1, `hosts ${JSON.stringify(added.body)}`)
      const hostId = added.body.hosts[0].id
      await waitFor(async () => (await apiCall(context, base, 'GET', '/bootstrap')).body.hosts.some((h) => h.id === hostId && h.last_sync > 0), 'the first sync of the host')
      const start = Math.ceil((Date.now() / 1000 + 26 * 3600) / 1800) * 1800
      const meeting = await apiCall(context, base, 'POST', '/meetings', {
        topic: 'Rapat GAGAL dibuat', division: 'Finance', requester: 'Sari', contact: '', pic: 'Budi', agenda: '',
        host_id: hostId, start_at: start, end_at: start + 3600, participants: 10, start_method: 'it',
        waiting_room: true, alternative_host: '', recording: 'none', mute_on_entry: true, custom_passcode: null,
        idempotency_key: crypto.randomUUID(), recurrence: null,
      })
      expect(meeting.status === 200, `meeting ${JSON.stringify(meeting.body)}`)
      const opId = meeting.body.operation_id
      const failed = await waitFor(async () => (await apiCall(context, base, 'GET', '/bootstrap')).body.operations.find((o) => o.id === opId && o.status === 'failed'), 'the operation to fail')
      expect(failed.error.length > 0, 'the refusal is kept on the operation')

      await page.goto(base + '/activity')
      const row = page.locator(`[data-operation="${opId}"]`)
      await row.getByText(failed.error, { exact: false }).waitFor()
      await shot(page, '45-activity-failed')
      await row.getByRole('button', { name: 'Tandai selesai' }).click()
      await page.getByText('Ditandai selesai', { exact: true }).first().waitFor()
      await row.waitFor({ state: 'detached' })
      const after = (await apiCall(context, base, 'GET', '/bootstrap')).body.operations.find((o) => o.id === opId)
      expect(after.status === 'dismissed', `operation ${JSON.stringify(after)}`)
    },
  },
  {
    name: 'hosts: practice accounts; an operator gets no administrator controls',
    async run({ browser, page, context, base }) {
      await signIn(page, context, base)
      await page.getByText('Mode latihan.', { exact: true }).waitFor()
      await page.getByRole('button', { name: 'Tambah akun latihan' }).click()
      await page.getByLabel('Nama akun').fill('Zoom ' + 'é'.repeat(40))
      await page.getByLabel('Email', { exact: true }).fill('zoom06@kantor.example')
      await page.getByRole('button', { name: 'Simpan akun' }).click()
      await page.getByText('Nama akun: maksimal 80 byte').waitFor()
      await page.getByLabel('Nama akun').fill('Zoom 06')
      await page.getByLabel('Kapasitas').fill('300')
      await page.getByRole('button', { name: 'Simpan akun' }).click()
      await page.getByText('Akun latihan ditambahkan').waitFor()
      await page.locator('section[data-connection="Akun latihan"] tr[data-host="Zoom 06"]').waitFor()
      await shot(page, '46-hosts-practice')
      await axe(page, 'hosts practice')

      const r = await apiCall(context, base, 'POST', '/users', { name: 'Oki Operator', email: 'oki@kantor.example', role: 'operator', password: 'sandi-oki-123' })
      expect(r.status === 200, `operator ${JSON.stringify(r.body)}`)
      const opContext = await browser.newContext({ viewport: { width: 1366, height: 900 }, locale: 'id-ID' })
      try {
        const op = await opContext.newPage()
        const login = await apiCall(opContext, base, 'POST', '/auth/login', { email: 'oki@kantor.example', password: 'sandi-oki-123' })
        expect(login.status === 200, `login ${JSON.stringify(login.body)}`)
        await op.goto(base + '/hosts')
        await op.locator('tr[data-host="Zoom 06"]').waitFor()
        expect(!(await op.getByRole('button', { name: 'Tambah akun latihan' }).count()), 'no practice form for an operator')
        expect(!(await op.getByRole('button', { name: /^Lepas / }).count()), 'no release for an operator')
        expect(await op.getByRole('button', { name: 'Ubah Zoom 06' }).isVisible(), 'an operator tunes hosts')
      } finally {
        await opContext.close()
      }
    },
  },
]
