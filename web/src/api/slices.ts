// Taking in a large JSON answer in slices. A year of meetings makes the document some megabytes;
// decoding it to one string and one JSON.parse of it hold the page's only thread for hundreds of
// milliseconds on an office PC. Here the UTF-8 bytes themselves are walked in slices to find
// where each top-level member and each element of a top-level array starts and ends (JSON's
// structural characters are ASCII, and no byte of a longer UTF-8 sequence is), then a batch of
// elements at a time is decoded and parsed, each slice a task of its own, so that the page keeps
// answering the person in between.

/** Hands the thread back to the browser; resolves when the page may go on. */
export type Yield = () => Promise<void>

export interface SliceOptions {
  /** Bytes walked per task. */
  scanSlice?: number
  /** Bytes decoded and parsed per task. */
  parseSlice?: number
}

interface Member {
  name: string
  start: number
  end: number
  /** Element spans of an array value: [start, end) pairs. */
  elements: number[] | null
}

const QUOTE = 34
const BACKSLASH = 92
const COMMA = 44
const COLON = 58
const OPEN_BRACE = 123
const CLOSE_BRACE = 125
const OPEN_BRACKET = 91
const CLOSE_BRACKET = 93

function isSpace(c: number): boolean {
  return c === 32 || c === 9 || c === 10 || c === 13
}

const utf8 = new TextDecoder()
const textOf = (bytes: Uint8Array, start: number, end: number) => utf8.decode(bytes.subarray(start, end))

/** The index just past the string that opens at `i` (a quote). */
function stringEnd(bytes: Uint8Array, i: number): number {
  let j = i + 1
  for (;;) {
    const q = bytes.indexOf(QUOTE, j)
    if (q < 0) throw new SyntaxError('unterminated string')
    let backslashes = 0
    for (let k = q - 1; bytes[k] === BACKSLASH; k--) backslashes++
    if (backslashes % 2 === 0) return q + 1
    j = q + 1
  }
}

/** The index just past a number or a literal (true, false, null) that starts at `i`. */
function scalarEnd(bytes: Uint8Array, i: number): number {
  let j = i
  while (j < bytes.length) {
    const c = bytes[j]
    if (c === COMMA || c === CLOSE_BRACE || c === CLOSE_BRACKET || isSpace(c)) break
    j++
  }
  return j
}

const bad = (at: number) => new SyntaxError(`unexpected text at ${at}`)

/**
 * Finds the members of the top-level object that opens at `from` and the elements of its array
 * members, walking at most `slice` bytes between yields. Only the structure of the two top
 * levels is checked here; every value found is parsed by JSON.parse afterwards.
 */
async function scan(bytes: Uint8Array, from: number, slice: number, pause: Yield): Promise<Member[]> {
  const members: Member[] = []
  const done = (at: number) => {
    // Nothing but white space may follow the object.
    for (let k = at + 1; k < bytes.length; k++) if (!isSpace(bytes[k])) throw bad(k)
    return members
  }
  // Where the walk stands on the top level, and in an array member's list of elements.
  let top = 'firstKey' as 'firstKey' | 'key' | 'colon' | 'value' | 'next'
  let list = 'first' as 'first' | 'element' | 'after'
  let name = ''
  let member: Member | null = null
  let elementStart = -1
  let depth = 1
  let i = from + 1
  let budget = i + slice
  const n = bytes.length
  const endElement = (end: number) => {
    member!.elements!.push(elementStart, end)
    elementStart = -1
    list = 'after'
  }
  const endMember = (end: number) => {
    member!.end = end
    members.push(member!)
    member = null
    top = 'next'
  }
  while (i < n) {
    if (i >= budget) {
      await pause()
      budget = i + slice
    }
    const c = bytes[i]
    if (isSpace(c)) {
      i++
      continue
    }
    if (depth === 1) {
      if (top === 'firstKey' || top === 'key') {
        if (c === QUOTE) {
          const end = stringEnd(bytes, i)
          name = JSON.parse(textOf(bytes, i, end)) as string
          top = 'colon'
          i = end
        } else if (c === CLOSE_BRACE && top === 'firstKey') {
          return done(i)
        } else throw bad(i)
      } else if (top === 'colon') {
        if (c !== COLON) throw bad(i)
        member = { name, start: -1, end: -1, elements: null }
        top = 'value'
        i++
      } else if (top === 'value') {
        member!.start = i
        if (c === OPEN_BRACE || c === OPEN_BRACKET) {
          if (c === OPEN_BRACKET) {
            member!.elements = []
            list = 'first'
          }
          depth++
          i++
        } else {
          i = c === QUOTE ? stringEnd(bytes, i) : scalarEnd(bytes, i)
          endMember(i)
        }
      } else {
        if (c === COMMA) top = 'key'
        else if (c === CLOSE_BRACE) return done(i)
        else throw bad(i)
        i++
      }
      continue
    }
    if (depth === 2 && member!.elements) {
      if (list === 'after') {
        if (c === COMMA) list = 'element'
        else if (c === CLOSE_BRACKET) {
          depth--
          endMember(i + 1)
        } else throw bad(i)
        i++
      } else if (c === CLOSE_BRACKET) {
        if (list === 'element') throw bad(i)
        depth--
        endMember(i + 1)
        i++
      } else if (c === COMMA) {
        throw bad(i)
      } else {
        elementStart = i
        if (c === OPEN_BRACE || c === OPEN_BRACKET) {
          depth++
          i++
        } else {
          i = c === QUOTE ? stringEnd(bytes, i) : scalarEnd(bytes, i)
          endElement(i)
        }
      }
      continue
    }
    // Inside a value: only strings and the depth matter.
    if (c === QUOTE) {
      i = stringEnd(bytes, i)
      continue
    }
    if (c === OPEN_BRACE || c === OPEN_BRACKET) depth++
    else if (c === CLOSE_BRACE || c === CLOSE_BRACKET) {
      depth--
      if (depth === 1) endMember(i + 1)
      else if (depth === 2 && member!.elements) endElement(i + 1)
    }
    i++
  }
  throw new SyntaxError('unterminated object')
}

/**
 * Parses the UTF-8 text of a JSON object whose bulk lies in arrays of its top level, in tasks of
 * bounded size. The result equals JSON.parse of the decoded text; text that is not such an
 * object is handed to JSON.parse whole, which reports what is wrong with it.
 */
export async function parseInSlices<T>(bytes: Uint8Array, pause: Yield, options: SliceOptions = {}): Promise<T> {
  const scanSlice = options.scanSlice ?? 300_000
  const parseSlice = options.parseSlice ?? 150_000
  let start = 0
  while (isSpace(bytes[start])) start++
  if (bytes[start] !== OPEN_BRACE) return JSON.parse(textOf(bytes, 0, bytes.length)) as T
  let members: Member[]
  try {
    members = await scan(bytes, start, scanSlice, pause)
  } catch {
    return JSON.parse(textOf(bytes, 0, bytes.length)) as T
  }
  const out: Record<string, unknown> = {}
  // Own properties as JSON.parse makes them, whatever the name (even "__proto__").
  const put = (name: string, value: unknown) => Object.defineProperty(out, name, { value, enumerable: true, writable: true, configurable: true })
  let parsed = 0
  for (const m of members) {
    if (!m.elements) {
      put(m.name, JSON.parse(textOf(bytes, m.start, m.end)))
      continue
    }
    const values: unknown[] = []
    const spans = m.elements
    for (let k = 0; k < spans.length; ) {
      // A batch of consecutive elements, with the commas between them, parsed as one array.
      let e = k + 2
      while (e < spans.length && spans[e + 1] - spans[k] <= parseSlice) e += 2
      const batch = JSON.parse('[' + textOf(bytes, spans[k], spans[e - 1]) + ']') as unknown[]
      for (const v of batch) values.push(v)
      parsed += spans[e - 1] - spans[k]
      k = e
      if (parsed >= parseSlice) {
        parsed = 0
        await pause()
      }
    }
    put(m.name, values)
  }
  return out as T
}

/** Whether two byte ranges hold the same bytes, compared `slice` bytes per task. */
export async function sameBytes(a: Uint8Array, b: Uint8Array, pause: Yield, slice = 2_000_000): Promise<boolean> {
  if (a.length !== b.length) return false
  for (let at = 0; at < a.length; at += slice) {
    const end = Math.min(at + slice, a.length)
    for (let i = at; i < end; i++) if (a[i] !== b[i]) return false
    if (end < a.length) await pause()
  }
  return true
}

/** The last index of `pattern` in `bytes`, or -1. */
export function lastIndexOfBytes(bytes: Uint8Array, pattern: Uint8Array): number {
  if (bytes.length < pattern.length || !pattern.length) return -1
  const first = pattern[0]
  for (let i = bytes.lastIndexOf(first, bytes.length - pattern.length); i >= 0; i = i > 0 ? bytes.lastIndexOf(first, i - 1) : -1) {
    let k = 1
    while (k < pattern.length && bytes[i + k] === pattern[k]) k++
    if (k === pattern.length) return i
  }
  return -1
}

/** The quickest hand-back the browser offers: a message to oneself, else a timer. */
export function yieldToBrowser(): Promise<void> {
  if (typeof MessageChannel === 'undefined') return new Promise((done) => setTimeout(done, 0))
  return new Promise((done) => {
    const channel = new MessageChannel()
    channel.port1.onmessage = () => {
      channel.port1.close()
      done()
    }
    channel.port2.postMessage(null)
  })
}
