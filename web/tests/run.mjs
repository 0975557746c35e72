// Runs every *.test.mjs beside this file; each exports `tests`, a list of { name, run(env) }.
// Each file gets its own program and browser context; a run that finds no test fails.
import { readdirSync } from 'node:fs'
import { fileURLToPath } from 'node:url'
import { launchBrowser, startPostgres, startProgram, shotsDir } from './harness.mjs'

const dir = fileURLToPath(new URL('.', import.meta.url))
const only = process.argv[2]
const files = readdirSync(dir).filter((f) => f.endsWith('.test.mjs') && (!only || f.includes(only))).sort()
let total = 0
let failed = 0
const browser = await launchBrowser()
try {
  for (const file of files) {
    const { tests } = await import(new URL(file, import.meta.url))
    for (const t of tests) {
      total++
      // A test marked `postgres` gets the program on a PostgreSQL server of its own that it may
      // stop and start again.
      const postgres = t.postgres ? await startPostgres() : null
      const program = await startProgram(postgres ? { ...t.env, DATABASE_URL: postgres.url } : t.env).catch(async (e) => {
        await postgres?.remove()
        throw e
      })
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
        failed++
        console.log(`FAIL ${file} › ${t.name}\n  ${String(e?.stack ?? e).split('\n').join('\n  ')}`)
      } finally {
        await context.close()
        await program.stop()
        await postgres?.remove()
      }
    }
  }
} finally {
  await browser.close()
}
if (!total) {
  console.log('no browser test found')
  process.exit(1)
}
console.log(`${total - failed} of ${total} browser tests passed; screenshots in ${shotsDir}`)
process.exit(failed ? 1 : 0)
