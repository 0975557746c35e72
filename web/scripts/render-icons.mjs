// Renders the PNG icons from the SVG artwork with the system Chromium. Run by hand after the
// artwork changes; the PNGs are committed.
import { chromium } from 'playwright-core'
import { readFileSync } from 'node:fs'
import { fileURLToPath } from 'node:url'

const dir = fileURLToPath(new URL('../public/icons/', import.meta.url))
const jobs = [
  ['icon.svg', 'icon-192.png', 192, false],
  ['icon.svg', 'icon-512.png', 512, false],
  ['maskable.svg', 'maskable-512.png', 512, false],
  ['maskable.svg', 'apple-touch-icon.png', 180, false],
  ['badge.svg', 'badge-96.png', 96, true],
]
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox', '--disable-gpu'] })
const page = await browser.newPage()
for (const [svg, png, size, transparent] of jobs) {
  await page.setViewportSize({ width: size, height: size })
  const body = readFileSync(dir + svg, 'utf8')
  await page.setContent(
    `<html><body style="margin:0;background:transparent">${body.replace('<svg ', `<svg width="${size}" height="${size}" `)}</body></html>`,
  )
  await page.screenshot({ path: dir + png, omitBackground: transparent || svg === 'icon.svg' })
}
await browser.close()
