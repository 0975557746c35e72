#!/usr/bin/env node
// How soon a signed-in administrator sees the board, for builds of the program side by side.
//
//   node bench/web_first_paint.mjs --build NAME=BIN [--build NAME=BIN ...] [--runs N]
//                                  [--latency MS] [--cpu RATE] [--viewport WxH]
//
// With no --build it measures this tree's build alone (build/src/app/tavro-meeting); the ratios
// are against the first build named. To compare with an older commit, build that commit's
// program in a worktree of its own and name both. Each program runs in practice mode (the test
// harness's start) with a fresh data folder and its practice meetings. Every run opens the board
// in a fresh browser context (cold: no HTTP cache, no service worker), then opens it again in the
// same context (warm). The builds take turns, run by run, so that the machine's
// other work falls on both alike; the figures are medians. For each load it reads the first
// contentful paint and the first frame in which the day board shows a meeting, both counted from
// the start of navigation. --latency adds a round-trip delay to every request (Chromium's network
// emulation) and --cpu slows the page's processor by that factor, to see what a chain of requests
// costs away from loopback. It also prints the scripts that the sign-in screen loads.
//
// A benchmark, not a test: nothing fails on a figure; read the ratio over a few invocations.
import { join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { admin, launchBrowser, startProgram } from '../web/tests/harness.mjs'

const repo = resolve(fileURLToPath(new URL('..', import.meta.url)))

function option(name, fallback) {
  const i = process.argv.indexOf(`--${name}`)
  return i > 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback
}

const named = process.argv.flatMap((a, i) => (a === '--build' && i + 1 < process.argv.length ? [process.argv[i + 1]] : []))
const builds = (named.length ? named : [`this=${join(repo, 'build/src/app/tavro-meeting')}`]).map((spec) => {
  const at = spec.indexOf('=')
  return { name: spec.slice(0, at), bin: resolve(spec.slice(at + 1)) }
})
const runs = Number(option('runs', '9'))
const latency = Number(option('latency', '0'))
const cpu = Number(option('cpu', '1'))
const [vw, vh] = option('viewport', '1440x900').split('x').map(Number)

// Notes the first frame in which the day board shows a meeting.
const kWatchBoard = () => {
  const seen = () => document.querySelector('.lane-row .block')
  const mark = () => requestAnimationFrame((t) => (window.__boardAt ??= t))
  new MutationObserver((_, obs) => {
    if (seen()) {
      obs.disconnect()
      mark()
    }
  }).observe(document, { childList: true, subtree: true })
}

async function measure(page, base) {
  await page.goto(base + '/', { waitUntil: 'commit' })
  await page.waitForFunction(() => window.__boardAt !== undefined, null, { timeout: 30000 })
  return page.evaluate(() => ({
    fcp: performance.getEntriesByName('first-contentful-paint')[0]?.startTime ?? NaN,
    board: window.__boardAt,
  }))
}

async function oneRun(browser, build) {
  const context = await browser.newContext({ viewport: { width: vw, height: vh }, locale: 'id-ID', timezoneId: 'Asia/Jakarta', storageState: build.state })
  try {
    const page = await context.newPage()
    await page.addInitScript(kWatchBoard)
    if (latency > 0 || cpu > 1) {
      const cdp = await context.newCDPSession(page)
      if (latency > 0) {
        await cdp.send('Network.enable')
        await cdp.send('Network.emulateNetworkConditions', { offline: false, latency, downloadThroughput: -1, uploadThroughput: -1 })
      }
      if (cpu > 1) await cdp.send('Emulation.setCPUThrottlingRate', { rate: cpu })
    }
    const cold = await measure(page, build.program.base)
    const warm = await measure(page, build.program.base)
    return { cold, warm }
  } finally {
    await context.close()
  }
}

async function signInScripts(browser, base) {
  const context = await browser.newContext({ viewport: { width: vw, height: vh } })
  try {
    const page = await context.newPage()
    await page.goto(base + '/')
    await page.getByRole('heading', { name: 'Masuk' }).waitFor()
    await page.waitForLoadState('networkidle')
    return await page.evaluate(() =>
      performance
        .getEntriesByType('resource')
        .filter((e) => /\/assets\/.*\.js$/.test(e.name))
        .map((e) => ({ name: e.name.split('/').pop(), bytes: e.decodedBodySize })),
    )
  } finally {
    await context.close()
  }
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b)
  const m = s.length >> 1
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2
}
const ms = (x) => `${x.toFixed(0)} ms`

const browser = await launchBrowser()
try {
  for (const b of builds) {
    b.program = await startProgram({}, b.bin)
    const seed = await browser.newContext()
    const r = await seed.request.post(b.program.base + '/api/auth/setup', { data: admin })
    if (!r.ok()) throw new Error(`${b.name}: setup answered ${r.status()}`)
    b.state = await seed.storageState()
    await seed.close()
    // A signed-out person sees the sign-in screen: the scripts it loads.
    b.signIn = await signInScripts(browser, b.program.base)
    b.samples = []
    await oneRun(browser, b) // warms the program and the disk cache; not counted
  }
  for (let i = 0; i < runs; i++) for (const b of builds) b.samples.push(await oneRun(browser, b))

  console.log(`first paint of the signed-in board, ${vw}×${vh}, ${runs} runs each, latency ${latency} ms, cpu ×${cpu}`)
  const figures = {}
  for (const b of builds) {
    const f = (k, m) => median(b.samples.map((s) => s[k][m]))
    figures[b.name] = { coldFcp: f('cold', 'fcp'), coldBoard: f('cold', 'board'), warmFcp: f('warm', 'fcp'), warmBoard: f('warm', 'board') }
    const x = figures[b.name]
    const kb = b.signIn.reduce((a, s) => a + s.bytes, 0) / 1024
    console.log(`RESULT ${b.name}: cold fcp ${ms(x.coldFcp)} board ${ms(x.coldBoard)}; warm fcp ${ms(x.warmFcp)} board ${ms(x.warmBoard)}; sign-in scripts ${kb.toFixed(1)} KB (${b.signIn.map((s) => s.name).join(', ')})`)
  }
  const [first, ...rest] = builds
  for (const b of rest) {
    const ratio = (k) => (figures[b.name][k] / figures[first.name][k]).toFixed(2)
    console.log(`RESULT ${b.name}/${first.name}: cold fcp ${ratio('coldFcp')}, cold board ${ratio('coldBoard')}, warm fcp ${ratio('warmFcp')}, warm board ${ratio('warmBoard')} (goal: board at most 1.20)`)
  }
} finally {
  await browser.close()
  for (const b of builds) await b.program?.stop()
}
