// The document every staff page reads, and the sync that refreshes it from Zoom.
import { request, requestBytes } from './client'
import { lastIndexOfBytes, parseInSlices, sameBytes, yieldToBrowser, type Yield } from './slices'
import type { Bootstrap } from './types'

const kClock = new TextEncoder().encode('"server_time":')

/** The end of the clock's digits that follow `at`, the clock member's name. */
function clockEnd(bytes: Uint8Array, at: number): number {
  let e = at + kClock.length
  while (e < bytes.length && bytes[e] >= 48 && bytes[e] <= 57) e++
  return e
}

/**
 * Whether two answers of the document say the same apart from the server's clock, which changes
 * on every read. The clock is a top-level member of digits only; its name cannot stand unescaped
 * inside a string, so its last occurrence is the member.
 */
export async function sameApartFromClock(a: Uint8Array, b: Uint8Array, pause: Yield = async () => {}): Promise<boolean> {
  if (Math.abs(a.length - b.length) > 20) return false
  const i = lastIndexOfBytes(a, kClock)
  const j = lastIndexOfBytes(b, kClock)
  if (i < 0 || j < 0 || i !== j) return i < 0 && j < 0 && (await sameBytes(a, b, pause))
  const ea = clockEnd(a, i)
  const eb = clockEnd(b, j)
  return (await sameBytes(a.subarray(ea), b.subarray(eb), pause)) && (await sameBytes(a.subarray(0, i), b.subarray(0, j), pause))
}

let last = new Uint8Array(0)

/**
 * Reads the document. With `unchangedAsNull`, an answer that says what the last one said gives
 * null, so that an idle poll neither parses a large document again nor redraws the pages. Every
 * step runs in tasks of bounded length: the page stays responsive while a year of meetings
 * comes in.
 */
export async function getBootstrap(unchangedAsNull = false): Promise<Bootstrap | null> {
  const bytes = await requestBytes('/bootstrap', yieldToBrowser)
  const same = unchangedAsNull && (await sameApartFromClock(bytes, last, yieldToBrowser))
  last = bytes
  if (same) return null
  await yieldToBrowser()
  return parseInSlices<Bootstrap>(bytes, yieldToBrowser)
}

export const syncAll = () => request('/sync', { method: 'POST', body: {} })
