// The board from an office user's seat, at a phone (390×844) and two laptops (1366×768,
// 1440×900), with eight accounts named alike ("Zoom Sekretariat 01" … "08") and 30-minute
// meetings whose topics hold long words: every lane's name reads whole and screen readers get it
// whole; a block's topic breaks between words only and ends in an ellipsis where it does not fit,
// and its time shows whole pieces, the whole time staying in the block's name; the targets of the
// month view, the booking dialog and the rail are 24×24 px or spaced as WCAG 2.2 allows; every
// control that takes the keyboard's focus there shows it, and a block of the day board that takes
// it lies wholly in view.
import { join } from 'node:path'
import { apiCall, crowdedTargets, expect, focusUnseen, jakartaDate, jakartaDayStart, longestBookingForm, meetingBody, setupAdmin, shot, shotsDir } from './harness.mjs'

const kSizes = [
  { name: 'phone', viewport: { width: 390, height: 844 } },
  { name: 'laptop', viewport: { width: 1366, height: 768 } },
  { name: 'desktop', viewport: { width: 1440, height: 900 } },
]
const kHostNames = Array.from({ length: 8 }, (_, i) => `Zoom Sekretariat ${String(i + 1).padStart(2, '0')}`)
const kTopics = ['Sosialisasi kebijakan cuti', 'Koordinasi anggaran triwulan', 'Quarterly business review', 'Sosialisasi', 'Koordinasi', 'Quarterly']
// Minutes after midnight and length of each host's meetings: three of 30 minutes and two of an
// hour, the odd hosts half an hour later, clear of the buffers around each. The first lies left of
// where the board opens, and the Tab key brings it out from under the lane names.
const kSlots = [
  [6 * 60, 60],
  [9 * 60, 30],
  [10 * 60, 30],
  [11 * 60, 30],
  [13 * 60, 60],
]

/**
 * The practice hosts renamed and three more added, eight in all; tomorrow in Jakarta, each has
 * the meetings of `kSlots`. Resolves with tomorrow's date.
 */
async function seedOffice(context, base) {
  await setupAdmin(context, base)
  const doc = (await apiCall(context, base, 'GET', '/bootstrap')).body
  // Any hour of the run: work hours are not enforced.
  expect((await apiCall(context, base, 'PATCH', '/org', { ...doc.org, enforce_hours: false })).status === 200, 'org')
  const practice = [...doc.hosts].sort((a, b) => a.name.localeCompare(b.name))
  for (const [i, h] of practice.entries()) {
    const r = await apiCall(context, base, 'PATCH', `/hosts/${h.id}`, { name: kHostNames[i] })
    expect(r.status === 200, `rename: ${JSON.stringify(r.body)}`)
  }
  for (const name of kHostNames.slice(practice.length)) {
    const r = await apiCall(context, base, 'POST', '/hosts', { name, email: `${name.replace(/\W/g, '').toLowerCase()}@kantor.example`, capacity: 100 })
    expect(r.status === 200 || r.status === 201, `host: ${JSON.stringify(r.body)}`)
  }
  const hosts = (await apiCall(context, base, 'GET', '/bootstrap')).body.hosts.sort((a, b) => a.name.localeCompare(b.name))
  expect(JSON.stringify(hosts.map((h) => h.name)) === JSON.stringify(kHostNames), `hosts: ${hosts.map((h) => h.name).join(', ')}`)
  const day = jakartaDayStart(1)
  for (const [i, h] of hosts.entries()) {
    for (const [k, [minute, length]] of kSlots.entries()) {
      const start = day + (minute + (i % 2) * 30) * 60
      const body = meetingBody(kTopics[(i + k) % kTopics.length], start, { host_id: h.id, end_at: start + length * 60, idempotency_key: crypto.randomUUID(), recurrence: null })
      const r = await apiCall(context, base, 'POST', '/meetings', body)
      expect(r.status === 200, `meeting: ${JSON.stringify(r.body)}`)
    }
  }
  // The practice queue confirms them in a few rounds; the board is looked at once it has, so that
  // nothing on it changes under the checks.
  for (let i = 0; ; i++) {
    const meetings = (await apiCall(context, base, 'GET', '/bootstrap')).body.meetings.filter((m) => m.start_at >= day && m.start_at < day + 86400)
    if (meetings.every((m) => m.status === 'confirmed')) break
    expect(i < 60, `meetings still waiting: ${meetings.filter((m) => m.status !== 'confirmed').length}`)
    await new Promise((r) => setTimeout(r, 500))
  }
  return jakartaDate(1)
}

/** Chromium's own accessible names of the elements that `selector` finds, in document order. */
async function accessibleNames(page, selector) {
  const cdp = await page.context().newCDPSession(page)
  try {
    const { root } = await cdp.send('DOM.getDocument', { depth: 0 })
    const { nodeIds } = await cdp.send('DOM.querySelectorAll', { nodeId: root.nodeId, selector })
    const names = []
    for (const nodeId of nodeIds) {
      const { nodes } = await cdp.send('Accessibility.getPartialAXTree', { nodeId, fetchRelatives: false })
      names.push(nodes[0]?.name?.value ?? '')
    }
    return names
  } finally {
    await cdp.detach()
  }
}

/**
 * Each lane's name as the window shows it: its text, whether any of it is clipped, and how many
 * lines it takes.
 */
async function laneNames(page) {
  return page.evaluate(() =>
    [...document.querySelectorAll('.lane-head .lane-name > strong')].map((el) => {
      const cs = getComputedStyle(el)
      const clipped = el.scrollWidth > el.clientWidth + 1 || el.scrollHeight > el.clientHeight + 1
      return { text: el.textContent, clipped, lines: Math.round(el.getBoundingClientRect().height / parseFloat(cs.lineHeight)), head: Math.round(el.closest('.lane-head').getBoundingClientRect().width) }
    }),
  )
}

/**
 * Each block of the day board as the window shows it: the words of its topic that wrap onto a
 * second line part-way, whether the topic overflows its box and ends in an ellipsis, how it is
 * allowed to break, and the characters of its time that show whole within the boxes that clip
 * them, and whether any shows in part.
 */
async function blocks(page) {
  return page.evaluate(() => {
    const range = (node, from, to) => {
      const r = document.createRange()
      r.setStart(node, from)
      r.setEnd(node, to)
      return r
    }
    return [...document.querySelectorAll('.dayboard .block')].map((b) => {
      const topic = b.querySelector('.b-topic')
      const cs = getComputedStyle(topic)
      const text = topic.firstChild
      const split = [...text.textContent.matchAll(/\S+/g)]
        .filter((m) => new Set([...range(text, m.index, m.index + m[0].length).getClientRects()].map((r) => Math.round(r.top))).size > 1)
        .map((m) => m[0])
      // What of the time shows: the boxes from the time up to the block that clip what overflows.
      const time = b.querySelector('.b-time')
      let clip = { left: -Infinity, top: -Infinity, right: Infinity, bottom: Infinity }
      for (let el = time; el && b.contains(el); el = el.parentElement) {
        if (getComputedStyle(el).overflow === 'visible') continue
        const r = el.getBoundingClientRect()
        const left = r.left + el.clientLeft
        const top = r.top + el.clientTop
        clip = { left: Math.max(clip.left, left), top: Math.max(clip.top, top), right: Math.min(clip.right, left + el.clientWidth), bottom: Math.min(clip.bottom, top + el.clientHeight) }
      }
      let shown = ''
      let cut = false
      const walk = document.createTreeWalker(time, NodeFilter.SHOW_TEXT)
      for (let n = walk.nextNode(); n; n = walk.nextNode()) {
        if (n.parentElement.closest('.sr-only')) continue
        for (let i = 0; i < n.length; i++) {
          const r = range(n, i, i + 1).getBoundingClientRect()
          if (!r.width) continue
          const inside = r.left >= clip.left - 0.5 && r.right <= clip.right + 0.5 && r.top >= clip.top - 0.5 && r.bottom <= clip.bottom + 0.5
          const outside = r.right <= clip.left + 0.5 || r.left >= clip.right - 0.5 || r.bottom <= clip.top + 0.5 || r.top >= clip.bottom - 0.5
          if (inside) shown += n.data[i]
          else if (!outside) cut = true
        }
      }
      return {
        id: b.dataset.meeting,
        topic: text.textContent,
        width: Math.round(b.getBoundingClientRect().width),
        split,
        overflows: topic.scrollWidth > topic.clientWidth + 1 || topic.scrollHeight > topic.clientHeight + 1,
        ellipsis: cs.textOverflow === 'ellipsis',
        breaks: `${cs.overflowWrap} ${cs.wordBreak}`,
        shownTime: shown,
        cut,
      }
    })
  })
}

/** What the day board shows of lanes and blocks that a reader cannot make out. */
async function dayFindings(page, size, meetings) {
  const out = []
  const names = await laneNames(page)
  if (JSON.stringify(names.map((n) => n.text)) !== JSON.stringify(kHostNames)) out.push(`lanes: ${names.map((n) => n.text).join(', ')}`)
  for (const n of names) if (n.clipped || n.lines > 3) out.push(`lane "${n.text}" in a head of ${n.head} px: ${n.clipped ? 'clipped' : ''} ${n.lines} lines`)
  for (const name of kHostNames) {
    if ((await page.getByRole('button', { name: `Pesan di akun ini: ${name}`, exact: true }).count()) !== 1) out.push(`no add button named for ${name}`)
  }
  for (const [i, name] of kHostNames.entries()) {
    const read = await page.locator('.lane-head').nth(i).ariaSnapshot()
    if (!read.split('\n').some((line) => line.trim() === `- strong: ${name}`)) out.push(`lane ${i + 1} reads to a screen reader as ${JSON.stringify(read)}`)
  }

  const seen = await blocks(page)
  const labels = await accessibleNames(page, '.dayboard .block')
  if (seen.length !== meetings.size) out.push(`${seen.length} blocks for ${meetings.size} meetings`)
  let alone = 0
  let whole = 0
  for (const [i, b] of seen.entries()) {
    const m = meetings.get(b.id)
    const tag = `"${b.topic}" (${b.width} px)`
    if (!m) continue
    if (/anywhere|break-all|break-word/.test(b.breaks)) out.push(`${tag} may break inside a word: ${b.breaks}`)
    if (b.split.length) out.push(`${tag} breaks inside ${b.split.join(', ')}`)
    if (b.overflows && !b.ellipsis) out.push(`${tag} overflows without an ellipsis`)
    if (b.cut) out.push(`${tag} shows its time "${b.shownTime}" with a character cut`)
    const times = `${m.start}–${m.end}`
    if (b.shownTime === m.start) alone++
    else if (b.shownTime === times) whole++
    else out.push(`${tag} shows the time "${b.shownTime}"`)
    if (!labels[i].startsWith(`${times} WIB, ${b.topic}`)) out.push(`${tag} is named "${labels[i]}"`)
  }
  // Both kinds are on the board: the 30-minute blocks show their start, the hours the whole time.
  if (!alone || !whole) out.push(`${alone} blocks show their start alone and ${whole} the whole time`)
  return out.map((f) => `day at ${size.name}: ${f}`)
}

/**
 * Tabs through the day board from its first lane's add button to its last block: each block that
 * takes the focus lies wholly in the board's hours, beside the sticky column of lane names and
 * inside the scroller and the window, with nothing drawn over its corners.
 */
async function dayFocusFindings(page, size, count) {
  const out = []
  await page.locator('.dayboard .lane-head button').first().focus()
  let blocks = 0
  for (let i = 0; i < count * 2 + 20; i++) {
    await page.keyboard.press('Tab')
    const at = await page.evaluate(() => {
      const el = document.activeElement
      if (!el?.closest('.dayboard')) return null
      if (!el.classList.contains('block')) return { block: false }
      const sc = el.closest('.scroller')
      const box = sc.getBoundingClientRect()
      const head = sc.querySelector('.lane-head').getBoundingClientRect().width
      const room = { left: box.left + sc.clientLeft + head, right: box.left + sc.clientLeft + sc.clientWidth, top: Math.max(box.top, 0), bottom: Math.min(box.bottom, innerHeight) }
      const r = el.getBoundingClientRect()
      // Points just inside the rounded corners.
      const corners = [
        [r.left + 5, r.top + 5],
        [r.right - 5, r.top + 5],
        [r.left + 5, r.bottom - 5],
        [r.right - 5, r.bottom - 5],
      ]
      const covered = corners.filter(([x, y]) => !el.contains(document.elementFromPoint(x, y))).length
      const inside = r.left >= room.left - 0.5 && r.right <= room.right + 0.5 && r.top >= room.top - 0.5 && r.bottom <= room.bottom + 0.5
      const time = el.querySelector('.sr-only').textContent.trim()
      return { block: true, inside, covered, text: `${time} at ${Math.round(r.left)}–${Math.round(r.right)} px in ${Math.round(room.left)}–${Math.round(room.right)} px` }
    })
    if (!at) break
    if (!at.block) continue
    blocks++
    if (!at.inside || at.covered) out.push(`day at ${size.name}: the focused block ${at.text}${at.covered ? `, ${at.covered} corners covered` : ''}`)
  }
  if (blocks !== count) out.push(`day at ${size.name}: the Tab key stopped on ${blocks} of ${count} blocks`)
  return out
}

/** The targets under `within` and the focus of each control the Tab key reaches from where it stands. */
async function reachFindings(page, view, size, within) {
  const out = (await crowdedTargets(page, within)).map((f) => `${view} at ${size.name}: ${f}`)
  const focus = await focusUnseen(page)
  if (focus.stops < 10) out.push(`${view} at ${size.name}: the Tab key stops ${focus.stops} times`)
  out.push(...focus.unseen.map((f) => `${view} at ${size.name}: focus shows nothing on ${f}`))
  return out
}

function seatTest(size) {
  return {
    name: `the board at ${size.viewport.width}×${size.viewport.height} with eight accounts named alike and 30-minute meetings: lanes and blocks read, targets and focus`,
    viewport: size.viewport,
    timezone: 'Asia/Jakarta',
    async run({ context, page, base }) {
      const date = await seedOffice(context, base)
      const zone = (t) => new Date((t + 7 * 3600) * 1000).toISOString().slice(11, 16)
      const doc = (await apiCall(context, base, 'GET', '/bootstrap')).body
      const tomorrow = doc.meetings.filter((m) => m.start_at >= jakartaDayStart(1) && m.start_at < jakartaDayStart(2))
      const meetings = new Map(tomorrow.map((m) => [m.id, { start: zone(m.start_at), end: zone(m.end_at) }]))
      const findings = []

      await page.goto(`${base}/?v=day&d=${date}`)
      await page.locator('.dayboard .block').nth(meetings.size - 1).waitFor()
      await page.locator('.dayboard').scrollIntoViewIfNeeded()
      await shot(page, `66-${size.name}-seat-day`)
      findings.push(...(await dayFindings(page, size, meetings)))
      findings.push(...(await dayFocusFindings(page, size, meetings.size)))

      await page.goto(`${base}/?v=week&d=${date}`)
      await page.locator('.week .item').first().waitFor()
      await shot(page, `66-${size.name}-seat-week`)

      // The month from the top of the page: on a laptop the Tab key crosses the rail first.
      await page.goto(`${base}/?v=month&d=${date}`)
      await page.locator('.month .cell').first().waitFor()
      await shot(page, `66-${size.name}-seat-month`)
      findings.push(...(await reachFindings(page, 'month view', size, '.main')))

      // The rail: beside the page on a laptop, over it from the menu button on a phone.
      if (size.viewport.width < 900) {
        await page.goto(`${base}/?v=month&d=${date}`)
        await page.locator('.month .cell').first().waitFor()
        await page.getByRole('button', { name: 'Buka navigasi' }).click()
        await page.locator('.rail').evaluate((el) => Promise.all(el.getAnimations().map((a) => a.finished)))
        const first = await page.evaluate(() => document.activeElement?.closest('.rail') !== null)
        if (!first) findings.push('rail at phone: the focus stays behind the rail it opened')
        await shot(page, `66-${size.name}-seat-rail`)
        findings.push(...(await reachFindings(page, 'rail', size, '.rail')))
        await page.keyboard.press('Escape')
        await page.locator('.rail').waitFor({ state: 'hidden' })
        const back = await page.evaluate(() => document.activeElement?.getAttribute('aria-label'))
        if (back !== 'Buka navigasi') findings.push(`rail at phone: Esc leaves the focus on "${back}"`)
      } else {
        await page.locator('.rail').screenshot({ path: join(shotsDir, `66-${size.name}-seat-rail.png`) })
        findings.push(...(await crowdedTargets(page, '.rail')).map((f) => `rail at ${size.name}: ${f}`))
      }

      await page.keyboard.press('n')
      const dialog = page.getByRole('dialog', { name: 'Buat meeting' })
      await dialog.getByText(/\d+ tersedia/).waitFor()
      await longestBookingForm(dialog)
      await shot(page, `66-${size.name}-seat-booking`)
      findings.push(...(await reachFindings(page, 'booking dialog', size, '.dialog')))

      expect(!findings.length, findings.join('\n'))
    },
  }
}

export const tests = kSizes.map(seatTest)
