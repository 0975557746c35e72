// Pages and components reach the server only through the typed functions of this folder: no
// route path is written outside it, and nothing outside it calls the client's raw requests.
import { readdirSync, readFileSync, statSync } from 'node:fs'
import { join, relative, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { describe, expect, it } from 'vitest'

const src = resolve(fileURLToPath(new URL('.', import.meta.url)), '..')

function files(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name)
    if (statSync(path).isDirectory()) return files(path)
    return /\.(vue|ts)$/.test(name) && !name.endsWith('.test.ts') ? [path] : []
  })
}

describe('routes live in the API modules', () => {
  const outside = files(src).filter((f) => !relative(src, f).startsWith('api/') && !relative(src, f).startsWith('docs/'))

  it('writes no route path outside them', () => {
    const found = outside.filter((f) => /['"`]\/api[/'"`]/.test(readFileSync(f, 'utf8'))).map((f) => relative(src, f))
    expect(found).toEqual([])
  })

  it('calls no raw request or fetch outside them', () => {
    const found = outside
      .filter((f) => {
        const text = readFileSync(f, 'utf8')
        return /\bimport\s*{[^}]*\b(request|requestFile)\b[^}]*}\s*from\s*'[./]*api\/client'/.test(text) || /\bfetch\(/.test(text)
      })
      .map((f) => relative(src, f))
    expect(found).toEqual([])
  })
})
