// The e-mail pane against a loopback SMTP stand-in, and the notifications pane in practice mode.
import { spawn } from 'node:child_process'
import { createHash } from 'node:crypto'
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { admin, apiCall, axe, expect, repo, setupAdmin, shot } from './harness.mjs'

/** Debian's aiosmtpd behind the same small server the C++ tests use; resolves with its port. */
async function startSmtp() {
  const dir = mkdtempSync(join(tmpdir(), 'tavro-smtp-'))
  const out = join(dir, 'mail.jsonl')
  // Debian's interpreter: the package installs aiosmtpd for it, not for other pythons.
  const child = spawn('/usr/bin/python3', [join(repo, 'tests/support/smtp_server.py'), '--security', 'plain', '--out', out], {
    stdio: ['pipe', 'pipe', 'pipe'],
  })
  const port = await new Promise((ok, fail) => {
    let text = ''
    child.stdout.on('data', (d) => {
      text += d
      const m = /PORT (\d+)/.exec(text)
      if (m) ok(Number(m[1]))
    })
    child.once('exit', (code) => fail(new Error(`SMTP stand-in ended with ${code}`)))
  })
  return {
    port,
    mails: () => (existsSync(out) ? readFileSync(out, 'utf8').trim().split('\n').filter(Boolean).map((l) => JSON.parse(l)) : []),
    stop() {
      child.stdin.end()
      child.kill('SIGTERM')
      rmSync(dir, { recursive: true, force: true })
    },
  }
}

export const tests = [
  {
    name: 'e-mail: save SMTP settings, send a test mail to the stand-in',
    async run({ page, context, base }) {
      const smtp = await startSmtp()
      try {
        await setupAdmin(context, base)
        await page.goto(base + '/settings/email')
        await page.getByRole('heading', { name: 'Server email (SMTP)' }).waitFor()
        await page.getByText('Belum ada email yang dikirim.').waitFor()
        expect((await page.getByLabel('Port').inputValue()) === '587', 'default port')
        expect(await page.getByRole('button', { name: 'Kirim', exact: true }).isDisabled(), 'no test without a server')

        await page.getByRole('switch', { name: 'Kirim email' }).check()
        await page.getByRole('button', { name: 'Simpan', exact: true }).click()
        await page.getByText('Server wajib diisi saat email aktif').waitFor()

        await page.getByLabel('Port').fill('2525')
        await page.getByLabel('TLS langsung').check()
        expect((await page.getByLabel('Port').inputValue()) === '465', 'TLS sets 465 over a typed port')
        await page.getByLabel('Tanpa enkripsi').check()
        expect((await page.getByLabel('Port').inputValue()) === '25', 'no encryption sets 25')
        await page.getByLabel('Server', { exact: true }).fill('127.0.0.1')
        await page.getByLabel('Port').fill(String(smtp.port))
        await page.getByLabel('Kata sandi').fill('sandi-smtp')
        await page.getByLabel('Email pengirim').fill('meeting@kantor.example')
        await page.getByLabel('Nama pengirim').fill('Rapat Kantor')
        await page.getByRole('button', { name: 'Simpan', exact: true }).click()
        await page.getByText('Pengaturan email disimpan').waitFor()
        await page.getByText('tersimpan, isi untuk mengganti').waitFor()
        expect((await page.getByLabel('Kata sandi').inputValue()) === '', 'password emptied after saving')
        const stored = (await apiCall(context, base, 'GET', '/mail')).body.smtp
        expect(stored.enabled && stored.host === '127.0.0.1' && stored.port === smtp.port && stored.security === 'none' && stored.has_password, `smtp ${JSON.stringify(stored)}`)

        // Saving again with the password field empty keeps the stored one.
        await page.getByLabel('Nama pengirim').fill('Tavro Kantor')
        await page.getByRole('button', { name: 'Simpan', exact: true }).click()
        await page.getByText('Pengaturan email disimpan').first().waitFor()
        expect((await apiCall(context, base, 'GET', '/mail')).body.smtp.has_password, 'stored password kept')

        expect((await page.getByLabel('Alamat tujuan').inputValue()) === admin.email, 'test address defaults to the user')
        await page.getByLabel('Alamat tujuan').fill('uji@kantor.example')
        await page.getByRole('button', { name: 'Kirim', exact: true }).click()
        await page.getByText('Email uji terkirim ke uji@kantor.example').waitFor()
        const mails = smtp.mails()
        expect(mails.length === 1 && mails[0].rcpt_tos.join() === 'uji@kantor.example', `mails ${JSON.stringify(mails)}`)
        expect(mails[0].mail_from === 'meeting@kantor.example', `from ${mails[0].mail_from}`)
        await shot(page, '47-settings-email')
        await axe(page, 'email settings')
      } finally {
        smtp.stop()
      }
    },
  },
  {
    name: 'notifications: locked with the practice-mode reason, app panel shown',
    async run({ page, context, base }) {
      await setupAdmin(context, base)
      await page.goto(base + '/settings/notifications')
      await page.getByRole('heading', { name: 'Notifikasi di perangkat ini' }).waitFor()
      await page.getByText('Notifikasi tidak aktif pada mode latihan.').waitFor()
      expect(await page.getByRole('switch', { name: 'Notifikasi di perangkat ini' }).isDisabled(), 'switch locked')
      expect(await page.getByLabel('Waktu pengingat').isDisabled(), 'preferences locked while off')
      await page.getByText('Berjalan di tab browser').waitFor()
      await shot(page, '48-settings-notifications')
      await axe(page, 'notification settings')
    },
  },
  {
    name: 'notifications: switch on with a stale browser subscription, save a preference, reload, switch off',
    env: { APP_MODE: 'live' },
    async run({ page, context, base }) {
      await setupAdmin(context, base)
      await context.grantPermissions(['notifications'], { origin: base })
      // Headless Chromium has no push service: the browser's push manager is stood in for, with a
      // real P-256 key so that the server accepts the subscription. It starts with a subscription
      // made under another server key, which switching on must replace.
      await page.addInitScript(() => {
        const endpoint = 'https://push.example/send/perangkat-uji'
        const w = window
        w.__push = { unsubscribed: 0, current: null }
        const b64url = (bytes) => btoa(String.fromCharCode(...new Uint8Array(bytes))).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '')
        async function make(key) {
          const pair = await crypto.subtle.generateKey({ name: 'ECDH', namedCurve: 'P-256' }, true, ['deriveBits'])
          const p256dh = b64url(await crypto.subtle.exportKey('raw', pair.publicKey))
          const auth = b64url(crypto.getRandomValues(new Uint8Array(16)))
          const sub = {
            endpoint,
            options: { applicationServerKey: key ? new Uint8Array(key).buffer : null, userVisibleOnly: true },
            toJSON: () => ({ endpoint, keys: { p256dh, auth } }),
            unsubscribe: async () => {
              w.__push.unsubscribed++
              if (w.__push.current === sub) w.__push.current = null
              return true
            },
          }
          return sub
        }
        const stale = sessionStorage.getItem('push-on') ? null : make(new Uint8Array([4, 1, 2, 3]))
        PushManager.prototype.getSubscription = async () => {
          if (stale && !w.__push.current && !w.__push.unsubscribed) w.__push.current = await stale
          if (sessionStorage.getItem('push-on') && !w.__push.current && !w.__push.unsubscribed) w.__push.current = await make(null)
          return w.__push.current
        }
        PushManager.prototype.subscribe = async (options) => {
          w.__push.current = await make(options.applicationServerKey)
          sessionStorage.setItem('push-on', '1')
          return w.__push.current
        }
      })
      const id = createHash('sha256').update('https://push.example/send/perangkat-uji').digest('hex')
      await page.goto(base + '/settings/notifications')
      await page.getByRole('heading', { name: 'Notifikasi di perangkat ini' }).waitFor()
      await page.evaluate(() => navigator.serviceWorker.ready.then(() => true))
      const sw = page.getByRole('switch', { name: 'Notifikasi di perangkat ini' })
      expect(!(await sw.isChecked()), 'off while the server has no record')
      await sw.click()
      await page.getByText('Notifikasi aktif di perangkat ini').waitFor()
      expect((await page.evaluate(() => window.__push.unsubscribed)) === 1, 'the stale subscription was dropped first')
      const made = await apiCall(context, base, 'GET', `/push/subscriptions/${id}`)
      expect(made.status === 200 && /di Linux$/.test(made.body.label), `subscription ${JSON.stringify(made.body)}`)

      await page.getByRole('switch', { name: /Permintaan baru/ }).click()
      await page.getByText('Pilihan notifikasi disimpan').waitFor()
      await page.getByLabel('Waktu pengingat').selectOption({ label: '30 menit' })
      await page.getByText('Pilihan notifikasi disimpan').first().waitFor()
      await waitForPrefs(context, base, id, (p) => p.requests === false && p.soon_minutes === 30 && p.live && p.problems)
      await page.getByRole('button', { name: 'Kirim notifikasi uji' }).waitFor()
      await page.getByText('Diizinkan').waitFor()
      await shot(page, '49-settings-notifications-on')
      await axe(page, 'notifications on')

      // A reload reads this device's record back from the server.
      await page.reload()
      await page.getByRole('heading', { name: 'Notifikasi di perangkat ini' }).waitFor()
      await page.getByRole('button', { name: 'Kirim notifikasi uji' }).waitFor()
      expect(await sw.isChecked(), 'on after a reload')
      expect(!(await page.getByRole('switch', { name: /Permintaan baru/ }).isChecked()), 'preference read back')
      expect((await page.getByLabel('Waktu pengingat').inputValue()) === '30', 'reminder read back')

      // Off even when the server's record is gone already.
      await apiCall(context, base, 'DELETE', `/push/subscriptions/${id}`)
      await sw.click()
      await page.getByText('Notifikasi dimatikan di perangkat ini').waitFor()
      expect(!(await sw.isChecked()), 'off')
      expect((await apiCall(context, base, 'GET', `/push/subscriptions/${id}`)).status === 404, 'no server record')
    },
  },
]

async function waitForPrefs(context, base, id, ok) {
  for (let i = 0; i < 50; i++) {
    const r = await apiCall(context, base, 'GET', `/push/subscriptions/${id}`)
    if (r.status === 200 && ok(r.body.prefs)) return
    await new Promise((done) => setTimeout(done, 100))
  }
  throw new Error('preferences not saved')
}
