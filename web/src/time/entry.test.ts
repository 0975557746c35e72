import { describe, expect, it } from 'vitest'
import { readTimeEntry, stepTime } from './entry'

describe('typed times', () => {
  it.each([
    ['09:30', '09:30'],
    ['9:30', '09:30'],
    ['09.30', '09:30'],
    ['0930', '09:30'],
    ['930', '09:30'],
    ['21', '21:00'],
    ['9', '09:00'],
    [' 23:59 ', '23:59'],
    ['00:00', '00:00'],
    ['24:00', null],
    ['12:60', null],
    ['11:00 AM', null],
    ['', null],
    ['12345', null],
    ['ab:cd', null],
  ])('reads %j as %j', (typed, want) => {
    expect(readTimeEntry(typed)).toBe(want)
  })

  it('steps across midnight both ways', () => {
    expect([stepTime('23:55', 5), stepTime('00:00', -5), stepTime('10:00', 15), stepTime('bad', 5)]).toEqual(['00:00', '23:55', '10:15', '00:05'])
  })
})
