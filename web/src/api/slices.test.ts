import { describe, expect, it } from 'vitest'
import { lastIndexOfBytes, parseInSlices, sameBytes } from './slices'

const cases: [string, string][] = [
  ['an empty object', '{}'],
  ['scalars of every kind', '{"a":1,"b":-2.5e3,"c":true,"d":false,"e":null,"f":"x"}'],
  ['white space everywhere', ' \n{ "a" : [ 1 , 2 ] ,\t"b" : { "c" : [ ] } , "d" : "e" } \n'],
  ['arrays of objects', '{"meetings":[{"id":"m1","n":[1,[2,{"x":"]"}]]},{"id":"m2"}],"mode":"demo"}'],
  ['brackets, braces and commas inside strings', '{"a":["},{","{[\\"]}",",:,"],"b":"}","c":{"d":"]"}}'],
  ['escapes before closing quotes', '{"a":["\\\\","x\\\\\\"y","\\\\\\\\"],"b\\"c":"\\u00e9\\n"}'],
  ['arrays of scalars and arrays', '{"a":[1,"two",null,[3,4],[],{}],"b":[]}'],
  ['a key that JSON.parse keeps as its own', '{"__proto__":{"x":1},"y":[{"__proto__":2}]}'],
  ['a repeated key', '{"a":[1],"a":[2,3]}'],
  ['text other than letters', '{"topic":["Rapat – “anggaran” 🗓️", "Sosialisasi\\tcuti"]}'],
]

describe('parsing in slices', () => {
  it.each(cases)('reads %s as JSON.parse does, in slices of any size', async (_what, text) => {
    for (const [scanSlice, parseSlice] of [[1, 1], [7, 10], [1_000_000, 400_000]]) {
      let pauses = 0
      const got = await parseInSlices(new TextEncoder().encode(text), async () => void pauses++, { scanSlice, parseSlice })
      expect(got).toStrictEqual(JSON.parse(text))
      expect(Object.getPrototypeOf(got)).toBe(Object.prototype)
      if (scanSlice === 1 && text.length > 10) expect(pauses).toBeGreaterThan(0)
    }
  })

  it.each([
    ['an unterminated string', '{"a":"b'],
    ['an unterminated object', '{"a":[1,2]'],
    ['a top level that is no object', '[1,2]'],
    ['a trailing comma', '{"a":[1,2,]}'],
    ['garbage', 'Bad gateway'],
    ['text after the object', '{"a":[1]} x'],
    ['a missing colon', '{"a" 1}'],
    ['a missing comma between members', '{"a":1 "b":2}'],
    ['a missing comma between elements', '{"a":[1 2]}'],
    ['a leading comma', '{"a":[,1]}'],
    ['a lone comma', '{,}'],
    ['a bad scalar', '{"a":tru,"b":[nul]}'],
    ['a key that is no string', '{a:1}'],
  ])('refuses %s as JSON.parse does, or reads it as JSON.parse does', async (_what, text) => {
    let want: unknown
    try {
      want = JSON.parse(text)
    } catch {
      want = SyntaxError
    }
    const got = await parseInSlices(new TextEncoder().encode(text), async () => {}).catch(() => SyntaxError)
    expect(got).toStrictEqual(want)
  })
})

describe('byte helpers', () => {
  const b = (t: string) => new TextEncoder().encode(t)
  it('finds the last occurrence of a pattern', () => {
    expect(lastIndexOfBytes(b('ab"x":ab"x":c'), b('"x":'))).toBe(8)
    expect(lastIndexOfBytes(b('"x"'), b('"x":'))).toBe(-1)
    expect(lastIndexOfBytes(b(''), b('"x":'))).toBe(-1)
  })
  it('compares in slices', async () => {
    let pauses = 0
    const pause = async () => void pauses++
    expect(await sameBytes(b('abcdefgh'), b('abcdefgh'), pause, 3)).toBe(true)
    expect(pauses).toBe(2)
    expect(await sameBytes(b('abcdefgh'), b('abcdefgX'), pause, 3)).toBe(false)
    expect(await sameBytes(b('abc'), b('abcd'), pause, 3)).toBe(false)
  })
})
