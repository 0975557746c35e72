// A meeting from 23:30 to 00:30 and a weekly series on Mondays from 23:00 to 00:15, seen from the
// seat in Jakarta on a phone and a laptop: the month, week and agenda views list each on the day
// it starts with an end on the next day, and on that next day as the same meeting going on, never
// as a second one at its start time; the next day's board leaves the part after midnight to its
// mark of meetings outside its hours, which says it is a continuation; the drawer, the requester's
// card and the requests page say on which day the end falls. The portal says an end before the
// start in an alert styled as an error, and the booking dialog says it once after a refused save.
import { apiCall, asUser, axe, expect, fillPortalEndBeforeStart, jakartaDate, jakartaDayStart, meetingBody, portalSends, setupAdmin, shot } from './harness.mjs'

const kTopic = 'Rapat lintas tengah malam'
const kSeries = 'Piket server mingguan'
const kEndBeforeStart = 'Jam selesai harus setelah jam mulai'
const requester = { name: 'Sari Wulandari', email: 'sari.pemohon@kantor.example', role: 'requester', password: 'sandi-sari-1' }

const kDayNames = ['Minggu', 'Senin', 'Selasa', 'Rabu', 'Kamis', 'Jumat', 'Sabtu']
const kMonths = ['Januari', 'Februari', 'Maret', 'April', 'Mei', 'Juni', 'Juli', 'Agustus', 'September', 'Oktober', 'November', 'Desember']

/** "Senin, 21 Desember 2026" of the Jakarta day that starts at `dayStart` (Unix seconds). */
function longDay(dayStart) {
  const d = new Date((dayStart + 7 * 3600) * 1000)
  return `${kDayNames[d.getUTCDay()]}, ${d.getUTCDate()} ${kMonths[d.getUTCMonth()]} ${d.getUTCFullYear()}`
}
const keyOf = (dayStart) => new Date((dayStart + 7 * 3600) * 1000).toISOString().slice(0, 10)

/** Midnight in Jakarta of the first Monday at least two days ahead, so that the server takes every hour as ahead. */
function mondayAhead() {
  for (let d = 2; ; d++) {
    const start = jakartaDayStart(d)
    if (new Date((start + 7 * 3600) * 1000).getUTCDay() === 1) return start
  }
}

/** The meeting and the series booked, each on a host of its own, and confirmed by the practice queue. */
async function seed(context, base) {
  await setupAdmin(context, base)
  const doc = (await apiCall(context, base, 'GET', '/bootstrap')).body
  expect((await apiCall(context, base, 'PATCH', '/org', { ...doc.org, enforce_hours: false })).status === 200, 'org')
  const hosts = [...doc.hosts].sort((a, b) => a.name.localeCompare(b.name))
  expect(hosts.length >= 2, 'two practice hosts')
  const monday = mondayAhead()
  const start = monday + 23.5 * 3600
  const one = await apiCall(context, base, 'POST', '/meetings', meetingBody(kTopic, start, { host_id: hosts[0].id, idempotency_key: crypto.randomUUID(), recurrence: null }))
  expect(one.status === 200, `meeting: ${JSON.stringify(one.body)}`)
  const seriesStart = monday + 23 * 3600
  const recurrence = { kind: 'weekly', interval: 1, weekdays: [1], count: 3, until: null }
  const series = await apiCall(context, base, 'POST', '/meetings', meetingBody(kSeries, seriesStart, { host_id: hosts[1].id, end_at: seriesStart + 75 * 60, idempotency_key: crypto.randomUUID(), recurrence }))
  expect(series.status === 200, `series: ${JSON.stringify(series.body)}`)
  for (let i = 0; ; i++) {
    const ours = (await apiCall(context, base, 'GET', '/bootstrap')).body.meetings.filter((m) => m.topic === kTopic || m.topic === kSeries)
    if (ours.length === 4 && ours.every((m) => m.status === 'confirmed')) return { monday, tuesday: monday + 86400, id: one.body.meeting_id }
    expect(i < 60, `meetings still waiting: ${JSON.stringify(ours.map((m) => m.status))}`)
    await new Promise((r) => setTimeout(r, 500))
  }
}

/** The entries of the shown view as { day, time, topic }. */
async function entries(page, view) {
  return page.evaluate((view) => {
    const text = (el) => (el?.textContent ?? '').replace(/\s+/g, ' ').trim()
    const out = []
    if (view === 'month') {
      for (const cell of document.querySelectorAll('.month .cell')) {
        const day = cell.querySelector('.num').getAttribute('aria-label')
        for (const it of cell.querySelectorAll('.it')) {
          const time = text(it.querySelector('.figure'))
          out.push({ day, time, topic: text(it).slice(time.length).trim() })
        }
      }
    } else if (view === 'week') {
      for (const col of document.querySelectorAll('.week .col')) {
        const day = text(col.querySelector('.day-link .sr-only'))
        for (const it of col.querySelectorAll('.item')) out.push({ day, time: text(it.querySelector('.figure')), topic: text(it.querySelector('strong')) })
      }
    } else {
      for (const section of document.querySelectorAll('.agenda section.day')) {
        const day = text(section.querySelector('h2'))
        for (const row of section.querySelectorAll('.arow')) out.push({ day, time: text(row.querySelector('.when')), topic: text(row.querySelector('strong')) })
      }
    }
    return out
  }, view)
}

/** The meeting's entries: once as starting on its day, once as going on the next; and the series' likewise on each Monday and Tuesday. */
function expectContinued(list, { monday, tuesday }, view) {
  const where = `${view}: ${JSON.stringify(list)}`
  const mine = list.filter((e) => e.topic === kTopic)
  const first = view === 'month' ? '23:30 (+1)' : '23:30–00:30 (+1 hari)'
  expect(
    JSON.stringify(mine) === JSON.stringify([
      { day: longDay(monday), time: first, topic: kTopic },
      { day: longDay(tuesday), time: 's.d. 00:30', topic: kTopic },
    ]),
    `the meeting in ${where}`,
  )
  expect(mine.filter((e) => e.time.startsWith('23:30')).length === 1, `more than one entry starts at 23:30 in ${where}`)
  const series = list.filter((e) => e.topic === kSeries)
  const seriesFirst = view === 'month' ? '23:00 (+1)' : '23:00–00:15 (+1 hari)'
  expect(series.some((e) => e.day.startsWith('Selasa, ')), `no Tuesday of the series in ${where}`)
  for (const e of series) {
    const want = e.day.startsWith('Senin, ') ? seriesFirst : e.day.startsWith('Selasa, ') ? 's.d. 00:15' : null
    expect(e.time === want, `series entry ${JSON.stringify(e)} in ${view}`)
  }
}

function viewsTest(viewport) {
  const w = viewport.width
  return {
    name: `at ${w} px: a meeting past midnight reads once as starting in the month, week and agenda views, on the next day's board and in the drawer`,
    viewport,
    timezone: 'Asia/Jakarta',
    async run({ context, page, base }) {
      const days = await seed(context, base)
      const [mon, tue] = [keyOf(days.monday), keyOf(days.tuesday)]

      // The month on a laptop lists topics; a phone's cells count the meetings of a day.
      await page.goto(`${base}/?v=month&d=${mon}`)
      await page.locator('.month').waitFor()
      if (w > 640) {
        await page.locator('.month .it', { hasText: kTopic }).first().waitFor()
        expectContinued(await entries(page, 'month'), days, 'month')
      } else {
        await page.getByRole('button', { name: `2 meeting, ${longDay(days.tuesday)}` }).waitFor()
      }
      await shot(page, `80-midnight-${w}-month`)
      await axe(page, 'month with a meeting past midnight')

      await page.goto(`${base}/?v=week&d=${mon}`)
      await page.locator('.week .item', { hasText: kTopic }).first().waitFor()
      expectContinued(await entries(page, 'week'), days, 'week')
      await shot(page, `80-midnight-${w}-week`)
      await axe(page, 'week with a meeting past midnight')

      await page.goto(`${base}/?v=agenda&d=${mon}`)
      await page.locator('.agenda .arow', { hasText: kTopic }).first().waitFor()
      expectContinued(await entries(page, 'agenda'), days, 'agenda')
      await shot(page, `80-midnight-${w}-agenda`)

      // On Monday the block says that it ends the next day; on Tuesday the part after midnight
      // is no sliver at the lane's edge but a continuation in the mark of meetings outside the hours.
      await page.goto(`${base}/?v=day&d=${mon}`)
      const block = page.locator(`.block[data-meeting="${days.id}"]`)
      await block.waitFor({ state: 'attached' })
      const tip = (await block.getAttribute('title')).replace(/\u00a0/g, ' ')
      expect(tip.includes('23:30–00:30 WIB (+1 hari)'), `tooltip ${tip}`)
      const name = (await block.locator('.sr-only').first().textContent()).replace(/\s+/g, ' ')
      expect(name.includes('23:30–00:30 WIB (+1 hari)'), `the block reads ${name}`)
      await page.getByRole('button', { name: '2 meeting di luar 06:00–22:00', exact: true }).waitFor()
      await page.goto(`${base}/?v=day&d=${tue}`)
      await page.locator('.lane-row').first().waitFor()
      const mark = page.getByRole('button', { name: '2 meeting di luar 06:00–22:00 (lanjutan dari hari sebelumnya)', exact: true })
      await mark.waitFor()
      expect((await page.locator('.dayboard .block').count()) === 0, 'a block is drawn for a part that ends before the board opens')
      await shot(page, `80-midnight-${w}-board-next-day`)
      await mark.click()
      await page.locator('.agenda .arow', { hasText: kTopic }).first().waitFor()

      // The drawer, opened from the next day, says on which day the meeting ends.
      await page.goto(`${base}/?v=agenda&d=${tue}`)
      await page.locator('.agenda .arow', { hasText: kTopic }).click()
      const drawer = page.getByRole('dialog', { name: kTopic })
      const when = (await drawer.locator('.when').textContent()).replace(/\s+/g, ' ').trim()
      expect(when === `23:30–00:30 ${longDay(days.monday)}`, `drawer time ${when}`)
      await drawer.getByText(`Selesai keesokan harinya (${longDay(days.tuesday)})`, { exact: true }).waitFor()
      await shot(page, `80-midnight-${w}-drawer`)
      await axe(page, 'drawer of a meeting past midnight')
    },
  }
}

export const tests = [
  viewsTest({ width: 1366, height: 768 }),
  viewsTest({ width: 390, height: 844 }),
  {
    name: "a request past midnight on the requester's card and the requests page; an end before the start said once in the portal and the dialog",
    viewport: { width: 1366, height: 768 },
    timezone: 'Asia/Jakarta',
    async run({ browser, context, page, base }) {
      await setupAdmin(context, base)
      expect((await apiCall(context, base, 'POST', '/users', requester)).status < 300, 'requester')
      const day = jakartaDayStart(2)
      const start = day + 23.5 * 3600
      await asUser(browser, base, requester, async (p, other) => {
        const asked = portalSends(p)
        const body = { topic: kTopic, division: 'Umum', pic: 'Sari', contact: '', agenda: '', participants: 8, recording: 'none', start_at: start, end_at: start + 3600, recurrence: null }
        const sent = await apiCall(other, base, 'POST', '/portal/requests', body)
        expect(sent.status < 300, `request: ${JSON.stringify(sent.body)}`)

        await p.goto(base + '/')
        const card = p.locator('.portal-card', { hasText: kTopic })
        await card.getByText(`23:30–00:30, ${longDay(day)}`).waitFor()
        await card.getByText(`Selesai keesokan harinya (${longDay(day + 86400)})`, { exact: true }).waitFor()
        await shot(p, '81-midnight-portal-card')

        // An end before the start is an alert, styled as an error, said once; sending keeps it once.
        const form = p.locator('form', { has: p.getByRole('heading', { name: 'Ajukan meeting' }) })
        await fillPortalEndBeforeStart(form, jakartaDate(2))
        const alerts = p.getByRole('alert').filter({ hasText: kEndBeforeStart })
        await alerts.first().waitFor()
        expect((await alerts.count()) === 1, `${await alerts.count()} alerts before sending`)
        const [colour, bad] = await alerts.evaluate((el) => {
          const probe = document.body.appendChild(document.createElement('span'))
          probe.style.color = 'var(--bad)'
          const want = getComputedStyle(probe).color
          probe.remove()
          return [getComputedStyle(el).color, want]
        })
        expect(colour === bad, `the message is ${colour}, not the error colour ${bad}`)
        await form.getByRole('button', { name: 'Kirim permintaan' }).click()
        await alerts.first().waitFor()
        expect((await alerts.count()) === 1, `${await alerts.count()} alerts after a refused send`)
        expect(!asked.length, 'the refused request was sent')
        await shot(p, '81-midnight-portal-end-before-start')
        await axe(p, 'portal with a request past midnight')
      }, { viewport: { width: 1366, height: 768 } })

      // The requests page says it too.
      await page.goto(base + '/requests')
      const item = page.locator('.item', { hasText: kTopic })
      await item.getByText(`Selesai keesokan harinya (${longDay(day + 86400)})`, { exact: true }).waitFor()

      // The booking dialog refuses the same times and says so once, beside them.
      await page.goto(base + '/?new=1')
      const dialog = page.getByRole('dialog', { name: 'Buat meeting' })
      await dialog.getByLabel('Tanggal', { exact: true }).fill(jakartaDate(2))
      for (const [label, time] of [['Mulai', '14:00'], ['Selesai', '13:00']]) {
        await dialog.getByLabel(label, { exact: true }).fill(time)
        await dialog.getByLabel(label, { exact: true }).press('Tab')
      }
      await dialog.getByRole('button', { name: 'Buat meeting', exact: true }).click()
      const said = page.getByRole('alert')
      await said.filter({ hasText: kEndBeforeStart }).first().waitFor()
      const texts = await said.allTextContents()
      expect(texts.length === 1 && texts[0].includes(kEndBeforeStart), `alerts after a refused save: ${JSON.stringify(texts)}`)
    },
  },
]
