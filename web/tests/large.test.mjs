// A year of data stays light: the real program in practice mode, seeded through the API with
// 16,000 meetings on 20 hosts, against the same program holding 100 meetings, in one run. The
// test prints the board's first paint at both sizes, the document's size and transfer time, and
// the longest main-thread task while the board takes in a changed document (day and month view),
// and, run from bench/run.sh (TAVRO_HOLD_GOALS=1), holds them to the goals: the longest task at
// most 200 ms; the first paint at most twice the one at 100 meetings plus the document's transfer.
// A test run prints them only: a timing on a shared or small machine says little, and a test that
// fails on the machine's other work would keep good changes from landing.
import { apiCall, expect, jakartaDayStart, meetingBody, setupAdmin, shot } from './harness.mjs'

const kMeetings = 16000
const kHosts = 20
const kPerDay = [8, 10, 12, 14, 16] // start hours of a host's meetings on each day (160 days for 16,000, within the 180 days one may book ahead)
const kConcurrency = 24
const kLongTaskGoalMs = 200

function body(i, hosts) {
  const host = hosts[i % hosts.length]
  const slot = Math.floor(i / hosts.length)
  // From a week ahead, past the practice data's own meetings.
  const day = 8 + Math.floor(slot / kPerDay.length)
  const start = jakartaDayStart(day) + kPerDay[slot % kPerDay.length] * 3600
  return meetingBody(`Rapat koordinasi ${i}`, start, {
    division: ['Finance', 'Operasional', 'Teknologi Informasi', 'Human Resources', 'Legal'][i % 5],
    requester: 'Ani Wijaya',
    contact: 'ani@kantor.example',
    pic: 'Budi Santoso',
    agenda: 'Pembahasan anggaran triwulan dan rencana kerja tim',
    host_id: host,
    participants: 20,
    idempotency_key: crypto.randomUUID(),
    recurrence: null,
  })
}

/** Books meetings [from, to) over a few parallel streams; the program answers each in turn. */
async function seed(context, base, hosts, from, to) {
  let next = from
  let failed = null
  const stream = async () => {
    while (next < to && !failed) {
      const i = next++
      const r = await apiCall(context, base, 'POST', '/meetings', body(i, hosts))
      if (r.status !== 200) failed = `meeting ${i}: ${r.status} ${JSON.stringify(r.body)}`
    }
  }
  await Promise.all(Array.from({ length: kConcurrency }, stream))
  expect(!failed, failed)
}

/**
 * Opens the board in a fresh page and resolves with the time from the navigation to the frame that
 * shows the lanes with their meetings, and the bootstrap read's transfer as Resource Timing saw it.
 */
async function firstPaint(context, base) {
  const page = await context.newPage()
  await page.addInitScript(() => {
    window.__boardPaint = new Promise((done) => {
      const seen = () => document.querySelector('.lane-row .block')
      const after = () => requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now())))
      new MutationObserver((_, observer) => {
        if (!seen()) return
        observer.disconnect()
        after()
      }).observe(document, { childList: true, subtree: true })
    })
  })
  await page.goto(base + '/?v=day')
  const paint = await page.evaluate(() => window.__boardPaint)
  const read = await page.evaluate(() => {
    const e = performance.getEntriesByType('resource').find((x) => x.name.endsWith('/api/bootstrap'))
    return e ? { ms: e.responseEnd - e.requestStart, bytes: e.encodedBodySize || e.transferSize } : null
  })
  return { page, paint, read }
}

/**
 * The main-thread tasks of the page from `act` until `settled` resolves, from a trace of the
 * renderer: for the longest, its length on the clock and in thread time (the latter leaves out
 * the time the busy test machine gave to other processes), and the same with the copy of the
 * answer that DevTools keeps for the test's automation taken out (a person's browser makes no
 * such copy), next to what the browser's own Long Tasks API reported.
 */
async function pollTasks(browser, page, act, settled) {
  await page.evaluate(() => {
    window.__longTasks = []
    window.__longTaskObserver?.disconnect()
    window.__longTaskObserver = new PerformanceObserver((list) => window.__longTasks.push(...list.getEntries().map((e) => e.duration)))
    window.__longTaskObserver.observe({ type: 'longtask' })
  })
  await browser.startTracing(page, { categories: ['toplevel', 'blink', 'devtools.timeline', 'disabled-by-default-devtools.timeline'] })
  await act()
  await settled()
  const events = JSON.parse((await browser.stopTracing()).toString()).traceEvents
  const longTask = await page.evaluate(() => Math.max(0, ...window.__longTasks))
  const mains = new Set(events.filter((e) => e.ph === 'M' && e.name === 'thread_name' && e.args?.name === 'CrRendererMain').map((e) => `${e.pid}:${e.tid}`))
  const thread = (e) => `${e.pid}:${e.tid}`
  const copies = events.filter((e) => e.ph === 'X' && e.name === 'ResponseBodyLoader::DidFinishLoadingBody' && mains.has(thread(e)))
  let worst = { wall: 0, cpu: 0, ownWall: 0, ownCpu: 0 }
  for (const t of events.filter((e) => e.ph === 'X' && e.name === 'RunTask' && mains.has(thread(e)))) {
    const inside = copies.filter((c) => thread(c) === thread(t) && c.ts >= t.ts && c.ts + c.dur <= t.ts + t.dur)
    const copyWall = inside.reduce((n, c) => n + c.dur, 0)
    const copyCpu = inside.reduce((n, c) => n + (c.tdur ?? c.dur), 0)
    const task = { wall: t.dur / 1000, cpu: (t.tdur ?? t.dur) / 1000, ownWall: (t.dur - copyWall) / 1000, ownCpu: ((t.tdur ?? t.dur) - copyCpu) / 1000 }
    for (const k of Object.keys(worst)) worst[k] = Math.max(worst[k], task[k])
  }
  return { ...worst, longTask }
}

/** The number the rail shows beside "Permintaan": requests waiting for a decision. */
const waiting = (page) => page.evaluate(() => Number(document.querySelector('.rail-nav a[href="/requests"] .count [aria-hidden]')?.textContent ?? 0))

/** Records a request on the server and measures the board taking in the document that shows it. */
async function changedPoll(browser, page, context, base, hosts, i) {
  const before = await waiting(page)
  return pollTasks(
    browser,
    page,
    async () => {
      const r = await apiCall(context, base, 'POST', '/requests', { ...body(i, hosts), idempotency_key: undefined, recurrence: undefined })
      expect(r.status === 200, `request: ${JSON.stringify(r.body)}`)
      // As the poll does; the window regaining focus reads the document at once.
      await page.evaluate(() => window.dispatchEvent(new Event('focus')))
    },
    async () => {
      await page.waitForFunction((n) => Number(document.querySelector('.rail-nav a[href="/requests"] .count [aria-hidden]')?.textContent ?? 0) > n, before, { timeout: 60000, polling: 100 })
      await page.waitForTimeout(500)
    },
  )
}

const fmt = (n) => `${Math.round(n)} ms`

export const tests = [
  {
    name: `a year of data: ${kMeetings.toLocaleString('en')} meetings keep the board's first paint and each poll light`,
    viewport: { width: 1440, height: 900 },
    timezone: 'Asia/Jakarta',
    async run({ browser, context, base }) {
      await setupAdmin(context, base)
      // Room for them: twenty hosts, the work-hours rule off, bookings half a year ahead.
      const doc = (await apiCall(context, base, 'GET', '/bootstrap')).body
      for (let i = doc.hosts.length; i < kHosts; i++) {
        const r = await apiCall(context, base, 'POST', '/hosts', { name: `Zoom ${String(i + 1).padStart(2, '0')}`, email: `zoom${i + 1}@kantor.example`, capacity: 300 })
        expect(r.status === 200 || r.status === 201, `host: ${JSON.stringify(r.body)}`)
      }
      expect((await apiCall(context, base, 'PATCH', '/policy', { ...doc.policy, horizon_days: 180 })).status === 200, 'policy')
      expect((await apiCall(context, base, 'PATCH', '/org', { ...doc.org, enforce_hours: false })).status === 200, 'org')
      const hosts = (await apiCall(context, base, 'GET', '/bootstrap')).body.hosts.map((h) => h.id)
      const present = doc.meetings.length

      const small = Math.max(0, 100 - present)
      await seed(context, base, hosts, 0, small)
      const paints100 = []
      for (let i = 0; i < 3; i++) {
        const { page, paint } = await firstPaint(context, base)
        paints100.push(paint)
        await page.close()
      }
      const paint100 = paints100.sort((a, b) => a - b)[1]

      const started = Date.now()
      await seed(context, base, hosts, small, kMeetings - present)
      const seeding = Date.now() - started

      const { page, paint, read } = await firstPaint(context, base)
      await shot(page, '70-large-board-day')
      const count = await page.evaluate(async () => (await (await fetch('/api/bootstrap')).json()).meetings.length)
      expect(count >= kMeetings, `the document holds ${count} meetings`)

      const day = await changedPoll(browser, page, context, base, hosts, kMeetings + 1)
      await page.goto(base + '/?v=month')
      await page.locator('.month .cell .it').first().waitFor()
      await shot(page, '70-large-board-month')
      const month = await changedPoll(browser, page, context, base, hosts, kMeetings + 2)
      // What the page holds once the garbage of the replaced documents is gone.
      const cdp = await context.newCDPSession(page)
      await cdp.send('HeapProfiler.collectGarbage')
      const heap = (await cdp.send('Runtime.getHeapUsage')).usedSize
      await cdp.detach()

      const paintGoal = 2 * paint100 + read.ms
      const polls = [['day', day], ['month', month]]
      const longest = Math.max(day.ownCpu, month.ownCpu)
      const line = ([view, p]) =>
        `${view} view: ${fmt(p.ownWall)} on the clock, ${fmt(p.ownCpu)} in thread time; with DevTools' copy of the answer ${fmt(p.wall)} (${fmt(p.cpu)}), Long Tasks API ${fmt(p.longTask)}`
      console.log(
        [
          `  large document: ${count} meetings seeded through the API in ${(seeding / 1000).toFixed(1)} s`,
          `  document: ${(read.bytes / 1048576).toFixed(1)} MB, read in ${fmt(read.ms)}`,
          `  board first paint: ${fmt(paint)} at ${count} meetings, ${fmt(paint100)} at 100 (runs ${paints100.map(fmt).join(', ')}); goal ≤ ${fmt(paintGoal)} (ratio ${(paint / paintGoal).toFixed(2)})`,
          `  longest main-thread task while a changed document comes in:`,
          ...polls.map((p) => `    ${line(p)}`),
          `  goal ≤ ${kLongTaskGoalMs} ms of the page's own work (ratio ${(longest / kLongTaskGoalMs).toFixed(2)})`,
          `  JS heap after the polls, garbage collected: ${(heap / 1048576).toFixed(0)} MB`,
        ].join('\n'),
      )
      if (process.env.TAVRO_HOLD_GOALS === '1') {
        expect(longest <= kLongTaskGoalMs, `taking in a poll held the main thread for ${fmt(longest)}`)
        expect(paint <= paintGoal, `first paint ${fmt(paint)} over the goal of ${fmt(paintGoal)}`)
      }
    },
  },
]
