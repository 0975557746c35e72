// Late in a Jakarta evening, the browser's clock set to the hour and the server's left alone: the
// booking dialog, the week view's add button and the portal form open with their own first hour,
// which may end on the next day, show it so and save it untouched; a meeting from 23:00 to 00:30
// opens in "Ubah jadwal" with its times as they are and keeps them when only its topic changes;
// an end typed before the start on the same date is refused until the next day is ticked.
import { apiCall, asUser, axe, expect, fillPortalEndBeforeStart, jakartaDate, jakartaDayStart, meetingBody, portalSends, setupAdmin, shot } from './harness.mjs'

const requester = { name: 'Sari Wulandari', email: 'sari.pemohon@kantor.example', role: 'requester', password: 'sandi-sari-1' }
const kNextDay = 'Selesai keesokan harinya'
const kEndBeforeStart = 'Jam selesai harus setelah jam mulai'

/** Date and time of day in Jakarta of Unix seconds `t`. */
function wib(t) {
  const iso = new Date((t + 7 * 3600) * 1000).toISOString()
  return { date: iso.slice(0, 10), time: iso.slice(11, 16) }
}

/** The first hours of the forms at `now`: the dialog's and the portal's next half hour, one hour long. */
const dialogStart = (now) => Math.ceil((now + 900) / 1800) * 1800
const portalStart = (now) => Math.ceil((now + 3600) / 1800) * 1800

/**
 * The time fields of `form` show the meeting from `start` to `end`: its date, both times, and the
 * next-day mark ticked exactly when the end falls on the next day.
 */
async function expectTimes(form, start, end, where) {
  const shown = {
    date: await form.getByLabel('Tanggal', { exact: true }).inputValue(),
    start: await form.getByLabel('Mulai', { exact: true }).inputValue(),
    end: await form.getByLabel('Selesai', { exact: true }).inputValue(),
    nextDay: (await form.getByLabel(kNextDay).count()) ? await form.getByLabel(kNextDay).isChecked() : false,
  }
  const want = { date: wib(start).date, start: wib(start).time, end: wib(end).time, nextDay: wib(end).date !== wib(start).date }
  expect((await form.getByText(kEndBeforeStart).count()) === 0, `${where}: the form opens asking for an end after the start`)
  expect(JSON.stringify(shown) === JSON.stringify(want), `${where}: the form shows ${JSON.stringify(shown)}, not ${JSON.stringify(want)}`)
}

/** Fills the booking dialog's required fields and saves it as it stands. */
async function saveBooking(page, dialog, topic) {
  await dialog.getByText(/[1-9]\d* tersedia/).waitFor()
  for (const [label, value] of [
    ['Judul meeting', topic],
    ['Divisi', 'Umum'],
    ['Pemohon', 'Sari'],
    ['PIC rapat', 'Budi'],
  ])
    await dialog.getByLabel(label, { exact: true }).fill(value)
  await dialog.getByRole('button', { name: 'Buat meeting', exact: true }).click()
  await page.getByText('Meeting dibuat (mode latihan)').waitFor()
  await page.keyboard.press('Escape')
}

/** The stored meeting of `topic`, once its booking has reached the document. */
async function meetingOf(context, base, topic) {
  const found = (await apiCall(context, base, 'GET', '/bootstrap')).body.meetings.find((m) => m.topic === topic)
  expect(found, `no meeting "${topic}"`)
  return found
}

function eveningTest({ clock, viewport }) {
  const tag = clock.replace(':', '')
  return {
    name: `at ${clock} WIB in the browser (${viewport.width} px): the dialog, the week's add button and the portal open with their first hour, no error, and save it`,
    viewport,
    async run({ browser, context, page, base }) {
      await setupAdmin(context, base)
      expect((await apiCall(context, base, 'POST', '/users', requester)).status < 300, 'requester')
      // A day after today's real date, so that the server, on its own clock, takes every hour as ahead.
      const [h, m] = clock.split(':').map(Number)
      const now = jakartaDayStart(2) + h * 3600 + m * 60
      const today = wib(now).date
      await page.clock.setFixedTime(now * 1000)

      // The booking dialog, key N.
      await page.goto(base + '/?v=agenda')
      await page.locator('.agenda').waitFor()
      await page.keyboard.press('n')
      const dialog = page.getByRole('dialog', { name: 'Buat meeting' })
      const start = dialogStart(now)
      await expectTimes(dialog, start, start + 3600, 'the booking dialog')
      await dialog.getByText(/[1-9]\d* tersedia/).waitFor()
      await shot(page, `70-${tag}-${viewport.width}-booking`)
      await saveBooking(page, dialog, `Rapat malam ${clock}`)
      const booked = await meetingOf(context, base, `Rapat malam ${clock}`)
      expect(booked.start_at === start && booked.end_at === start + 3600, `booked ${wib(booked.start_at).time}–${wib(booked.end_at).time}`)

      // The week view's add button books on the day its column names, or is not offered.
      await page.goto(`${base}/?v=week&d=${today}`)
      const add = page.locator('.week .col.chosen').getByRole('button', { name: /^Buat meeting pada / })
      await page.locator('.week .col.chosen').waitFor()
      const weekStart = Math.ceil(now / 1800) * 1800 + 1800
      if (wib(weekStart).date === today) {
        await add.click()
        await expectTimes(dialog, weekStart, weekStart + 3600, "today's add button")
        await saveBooking(page, dialog, `Rapat pekan ${clock}`)
        const fromWeek = await meetingOf(context, base, `Rapat pekan ${clock}`)
        expect(wib(fromWeek.start_at).date === today && fromWeek.end_at === fromWeek.start_at + 3600, `booked from today's column at ${JSON.stringify(wib(fromWeek.start_at))}`)
      } else {
        expect((await add.count()) === 0, `today's column still offers to book at ${JSON.stringify(wib(weekStart))}`)
        const tomorrow = jakartaDate(3)
        await page.goto(`${base}/?v=week&d=${tomorrow}`)
        await page.locator('.week .col.chosen').getByRole('button', { name: /^Buat meeting pada / }).click()
        const nine = jakartaDayStart(3) + 9 * 3600
        await expectTimes(dialog, nine, nine + 3600, "tomorrow's add button")
        await saveBooking(page, dialog, `Rapat pekan ${clock}`)
        const fromWeek = await meetingOf(context, base, `Rapat pekan ${clock}`)
        expect(fromWeek.start_at === nine, `booked from tomorrow's column at ${JSON.stringify(wib(fromWeek.start_at))}`)
      }

      // The requester's portal, in a context of its own on the same clock.
      await asUser(browser, base, requester, async (p, other) => {
        await p.clock.setFixedTime(now * 1000)
        await p.goto(base + '/')
        await p.getByText('Belum ada permintaan.', { exact: false }).waitFor()
        const form = p.locator('form', { has: p.getByRole('heading', { name: 'Ajukan meeting' }) })
        const asked = portalStart(now)
        await expectTimes(form, asked, asked + 3600, 'the portal form')
        await shot(p, `70-${tag}-${viewport.width}-portal`)
        await form.getByLabel('Judul meeting', { exact: true }).fill(`Permintaan malam ${clock}`)
        await form.getByLabel('Divisi', { exact: true }).fill('Umum')
        await form.getByRole('button', { name: 'Kirim permintaan' }).click()
        await p.locator('.toast', { hasText: 'Permintaan terkirim ke IT Support' }).waitFor()
        const sent = (await apiCall(other, base, 'GET', '/portal/state')).body.requests.find((r) => r.data.topic === `Permintaan malam ${clock}`)
        expect(sent && sent.data.start_at === asked && sent.data.end_at === asked + 3600, `asked for ${JSON.stringify(sent?.data && [wib(sent.data.start_at), wib(sent.data.end_at)])}`)
      }, { viewport })
    },
  }
}

/** Waits until the practice queue has confirmed the meeting `id`; resolves with it. */
async function confirmed(context, base, id) {
  for (let i = 0; ; i++) {
    const m = (await apiCall(context, base, 'GET', '/bootstrap')).body.meetings.find((x) => x.id === id)
    if (m?.status === 'confirmed') return m
    expect(i < 60, `meeting still ${m?.status}`)
    await new Promise((r) => setTimeout(r, 500))
  }
}

export const tests = [
  // At 22:20 both forms' first hours end on the next day: a phone and a laptop show them so.
  ...[
    { clock: '22:20', viewport: { width: 1366, height: 768 } },
    { clock: '22:20', viewport: { width: 390, height: 844 } },
    { clock: '22:50', viewport: { width: 1366, height: 768 } },
    { clock: '23:10', viewport: { width: 390, height: 844 } },
  ].map(eveningTest),
  {
    name: 'a meeting from 23:00 to 00:30 made through the API opens in "Ubah jadwal" with its times, and a new topic keeps them',
    viewport: { width: 1366, height: 768 },
    async run({ context, page, base }) {
      await setupAdmin(context, base)
      const host = (await apiCall(context, base, 'GET', '/bootstrap')).body.hosts[0].id
      const start = jakartaDayStart(2) + 23 * 3600
      const body = meetingBody('Rapat lintas tengah malam', start, { host_id: host, end_at: start + 90 * 60, idempotency_key: crypto.randomUUID(), recurrence: null })
      const made = await apiCall(context, base, 'POST', '/meetings', body)
      expect(made.status === 200, `meeting: ${JSON.stringify(made.body)}`)
      const before = await confirmed(context, base, made.body.meeting_id)

      await page.goto(`${base}/?v=agenda&d=${jakartaDate(2)}`)
      // It is listed on both days it touches.
      await page.locator('.agenda').getByRole('button', { name: /Rapat lintas tengah malam/ }).first().click()
      const drawer = page.getByRole('dialog', { name: 'Rapat lintas tengah malam' })
      await drawer.getByRole('button', { name: 'Ubah jadwal' }).click()
      const dialog = page.getByRole('dialog', { name: 'Ubah jadwal' })
      await expectTimes(dialog, start, start + 90 * 60, 'Ubah jadwal')
      await dialog.getByText('1 tersedia').waitFor()
      await dialog.getByText(/1 j 30 mnt\./).waitFor()
      await shot(page, '71-change-past-midnight')
      await axe(page, 'Ubah jadwal past midnight')
      await dialog.getByLabel('Judul meeting', { exact: true }).fill('Rapat lintas tengah malam (diubah)')
      await dialog.getByRole('button', { name: 'Simpan perubahan' }).click()
      await page.getByText('Jadwal diubah').waitFor()
      // The practice queue carries the change out in a round or two.
      let after
      for (let i = 0; ; i++) {
        after = (await apiCall(context, base, 'GET', '/bootstrap')).body.meetings.find((m) => m.id === before.id)
        if (after.topic !== before.topic || i >= 60) break
        await new Promise((r) => setTimeout(r, 500))
      }
      expect(
        after.topic === 'Rapat lintas tengah malam (diubah)' && after.start_at === start && after.end_at === start + 90 * 60,
        `after the change: ${after.topic}, ${JSON.stringify([wib(after.start_at), wib(after.end_at)])}`,
      )
    },
  },
  {
    name: 'an end typed before the start on the same date is refused in the dialog and the portal, until the next day is ticked',
    viewport: { width: 1366, height: 768 },
    async run({ browser, context, page, base }) {
      await setupAdmin(context, base)
      expect((await apiCall(context, base, 'POST', '/users', requester)).status < 300, 'requester')
      const date = jakartaDate(2)
      const sent = []
      page.on('request', (r) => {
        if (r.method() === 'POST' && new URL(r.url()).pathname === '/api/meetings') sent.push(r.url())
      })

      await page.goto(base + '/?new=1')
      const dialog = page.getByRole('dialog', { name: 'Buat meeting' })
      await dialog.getByLabel('Tanggal', { exact: true }).fill(date)
      for (const [label, time] of [['Mulai', '14:00'], ['Selesai', '13:00']]) {
        await dialog.getByLabel(label, { exact: true }).fill(time)
        await dialog.getByLabel(label, { exact: true }).press('Tab')
      }
      for (const [label, value] of [
        ['Judul meeting', 'Rapat terbalik'],
        ['Divisi', 'Umum'],
        ['Pemohon', 'Sari'],
        ['PIC rapat', 'Budi'],
      ])
        await dialog.getByLabel(label, { exact: true }).fill(value)
      await dialog.locator('.times').getByText(kEndBeforeStart).waitFor()
      await dialog.getByText('Tentukan waktu yang valid untuk melihat akun yang kosong.').waitFor()
      const mark = dialog.getByLabel(kNextDay)
      expect(!(await mark.isChecked()), 'the next day is ticked by itself')
      await dialog.getByRole('button', { name: 'Buat meeting', exact: true }).click()
      await dialog.locator('.times').getByRole('alert').getByText(kEndBeforeStart).waitFor()
      expect(!sent.length, 'the refused booking was sent')
      await shot(page, '72-end-before-start')

      // Asked for explicitly, the next day makes it a meeting of 23 hours.
      await mark.check()
      await dialog.getByText(/23 jam\./).waitFor()
      await dialog.getByText(/[1-9]\d* tersedia/).waitFor()
      expect((await dialog.locator('.times').getByText(kEndBeforeStart).count()) === 0, 'the refusal stays once the next day is ticked')

      await asUser(browser, base, requester, async (p) => {
        const asked = portalSends(p)
        await p.goto(base + '/')
        const form = p.locator('form', { has: p.getByRole('heading', { name: 'Ajukan meeting' }) })
        await fillPortalEndBeforeStart(form, date)
        await form.getByText(`${kEndBeforeStart}.`).waitFor()
        expect(!(await form.getByLabel(kNextDay).isChecked()), 'the portal ticks the next day by itself')
        await form.getByRole('button', { name: 'Kirim permintaan' }).click()
        await form.getByRole('alert').getByText(kEndBeforeStart).waitFor()
        expect(!asked.length, 'the refused request was sent')
        await axe(p, 'portal with an end before the start')
      })
    },
  },
]
