// Runs every *.test.mjs beside this file; each exports `tests`, a list of { name, run(env) }.
// Each test gets its own program and browser context; a run that finds no test fails.
import { readdirSync } from 'node:fs'
import { availableParallelism } from 'node:os'
import { fileURLToPath } from 'node:url'
import { launchBrowser, startPostgres, startProgram, shotsDir } from './harness.mjs'

const dir = fileURLToPath(new URL('.', import.meta.url))
const only = process.argv[2]
const files = readdirSync(dir).filter((f) => f.endsWith('.test.mjs') && (!only || f.includes(only))).sort()
// Tests run two at a time where the machine has the cores for it (each has its own program,
// data folder and browser context); TAVRO_WEB_WORKERS sets the number. Held performance goals are
// measured alone.
const workers = Math.max(
  1,
  Number(process.env.TAVRO_WEB_WORKERS) || (process.env.TAVRO_HOLD_GOALS === '1' ? 1 : Math.min(2, availableParallelism())),
)
const queue = []
for (const file of files) {
  const { tests } = await import(new URL(file, import.meta.url))
  for (const t of tests) queue.push({ file, t })
}
const total = queue.length
let failed = 0
const browser = await launchBrowser()

function fail(file, t, e) {
  failed++
  console.log(`FAIL ${file} › ${t.name}\n  ${String(e?.stack ?? e).split('\n').join('\n  ')}`)
}

async function runOne({ file, t }) {
  // A test marked `postgres` gets the program on a PostgreSQL server of its own that it may
  // stop and start again.
  const postgres = t.postgres ? await startPostgres() : null
  let program
  try {
    program = await startProgram(postgres ? { ...t.env, DATABASE_URL: postgres.url } : t.env)
  } catch (e) {
    await postgres?.remove()
    fail(file, t, e)
    return
  }
  const context = await browser.newContext({ viewport: t.viewport ?? { width: 1366, height: 900 }, locale: 'id-ID', timezoneId: t.timezone ?? 'America/New_York' })
  const page = await context.newPage()
  const errors = []
  page.on('pageerror', (e) => errors.push(String(e)))
  const started = Date.now()
  try {
    await t.run({ browser, context, page, base: program.base, program, postgres })
    if (errors.length) throw new Error(`page errors:\n${errors.join('\n')}`)
    console.log(`ok   ${file} › ${t.name} (${Date.now() - started} ms)`)
  } catch (e) {
    fail(file, t, e)
  } finally {
    await context.close()
    await program.stop()
    await postgres?.remove()
  }
}

try {
  await Promise.all(
    Array.from({ length: workers }, async () => {
      while (queue.length) await runOne(queue.shift())
    }),
  )
} finally {
  await browser.close()
}
if (!total) {
  console.log('no browser test found')
  process.exit(1)
}
console.log(`${total - failed} of ${total} browser tests passed; screenshots in ${shotsDir}`)
process.exit(failed ? 1 : 0)
