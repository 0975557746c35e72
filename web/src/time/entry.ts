// Typed times. Time fields are plain text in 24-hour HH:MM, whatever the browser's language, so
// a few common ways of typing a time are read into that form.

const pad = (n: number) => String(n).padStart(2, '0')

/**
 * "HH:MM" for a typed time, or null when the text is no time of day. Accepts "9:30", "09.30",
 * "0930", "930", "9" and "21" as well as "09:30".
 */
export function readTimeEntry(text: string): string | null {
  const s = text.trim()
  let h: number
  let m: number
  let match = /^(\d{1,2})[:.](\d{2})$/.exec(s)
  if (match) {
    h = Number(match[1])
    m = Number(match[2])
  } else if ((match = /^(\d{3,4})$/.exec(s))) {
    h = Number(match[1].slice(0, -2))
    m = Number(match[1].slice(-2))
  } else if ((match = /^(\d{1,2})$/.exec(s))) {
    h = Number(match[1])
    m = 0
  } else {
    return null
  }
  if (h > 23 || m > 59) return null
  return `${pad(h)}:${pad(m)}`
}

/** The time `minutes` later or earlier, wrapping around midnight. */
export function stepTime(hhmm: string, minutes: number): string {
  const t = readTimeEntry(hhmm) ?? '00:00'
  const total = (((Number(t.slice(0, 2)) * 60 + Number(t.slice(3)) + minutes) % 1440) + 1440) % 1440
  return `${pad(Math.floor(total / 60))}:${pad(total % 60)}`
}

/** Suggestions a time field offers: every half hour of the day. */
export const kTimeSuggestions = Array.from({ length: 48 }, (_, i) => `${pad(Math.floor(i / 2))}:${i % 2 ? '30' : '00'}`)
