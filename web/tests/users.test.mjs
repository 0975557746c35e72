// The user administration with one stored account whose data no longer reads: the page names it
// by its id and goes on administering the others, on a phone and on a laptop.
import { execFileSync } from 'node:child_process'
import { join } from 'node:path'
import { apiCall, axe, expect, setupAdmin, shot, unreachable } from './harness.mjs'

/** Replaces the stored body of user `id` with `body` in the program's SQLite file, past the program. */
function damageUser(program, id, body) {
  const sql = `UPDATE items SET body = '${body.replaceAll("'", "''")}' WHERE kind = 'user' AND id = '${id}'`
  execFileSync('sqlite3', ['-bail', '-cmd', '.timeout 10000', join(program.dataDir, 'tavro.db'), sql])
}

function unreadableUserTest(viewport) {
  return {
    name: `users at ${viewport.width}×${viewport.height}: an unreadable account is named by its id, the others are still added and deactivated`,
    viewport,
    async run({ page, context, base, program }) {
      await setupAdmin(context, base)
      const ids = {}
      for (const [name, email] of [['Bima Rusak', 'bima@kantor.example'], ['Lestari Keluar', 'lestari@kantor.example']]) {
        const made = await apiCall(context, base, 'POST', '/users', { name, email, role: 'operator', password: '' })
        expect(made.status === 200, `user: ${JSON.stringify(made.body)}`)
        ids[email] = made.body.user.id
      }
      const damaged = ids['bima@kantor.example']
      damageUser(program, damaged, `{"id":"${damaged}","email":"bima@kantor.example","name":`)

      await page.goto(base + '/settings/users')
      const row = page.locator(`tr[data-unreadable="${damaged}"]`)
      await row.getByText('Data akun rusak').waitFor()
      await row.getByText(damaged, { exact: true }).waitFor()
      await row.getByText('Tidak terbaca', { exact: true }).waitFor()
      await row.getByText(/Hubungi IT/).waitFor()
      expect((await page.locator('tr[data-user="bima@kantor.example"]').count()) === 0, 'the damaged account has no row of its own')
      await shot(page, `26-settings-users-unreadable-${viewport.width}`)
      await axe(page, `users with an unreadable account at ${viewport.width}`)
      const problems = await unreachable(page)
      expect(!problems.length, `out of reach:\n${problems.join('\n')}`)

      // A leaving employee's account is closed as always.
      const leaving = page.locator('tr[data-user="lestari@kantor.example"]')
      await leaving.getByRole('button', { name: 'Nonaktifkan' }).click()
      await page.getByRole('alertdialog').getByRole('button', { name: 'Nonaktifkan' }).click()
      await page.getByText('Pengguna dinonaktifkan').waitFor()
      await leaving.getByText('Nonaktif', { exact: true }).waitFor()

      // A new colleague is added; the address the damaged account holds is refused with the reason.
      const add = async (name, email) => {
        await page.getByRole('button', { name: 'Tambah pengguna' }).click()
        await page.getByLabel('Nama', { exact: true }).fill(name)
        await page.getByLabel('Email', { exact: true }).fill(email)
        await page.getByRole('button', { name: 'Tambah pengguna' }).click()
      }
      await add('Dewi Baru', 'dewi@kantor.example')
      await page.getByText('Dewi Baru ditambahkan').waitFor()
      await page.locator('tr[data-user="dewi@kantor.example"]').waitFor()
      await add('Bima Lagi', 'bima@kantor.example')
      await page.getByRole('alert').getByText(`Email ini sudah terdaftar pada data pengguna yang tidak terbaca (id ${damaged})`, { exact: false }).waitFor()
      await row.waitFor()
    },
  }
}

export const tests = [unreadableUserTest({ width: 390, height: 844 }), unreadableUserTest({ width: 1366, height: 768 })]
