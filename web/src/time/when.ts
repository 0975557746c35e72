// How a meeting's time reads where the pages show it. A meeting belongs to every day it touches,
// so one that runs past midnight is listed on the next day too: there it must read as the same
// meeting going on, never as a second one at its start time; on its first day, and wherever its
// whole time is written, its end says that it falls on a later day. The end's day is the date of
// the end itself, as the booking forms set their next-day mark: 23:00–00:00 ends the next day.
import { texts } from '../texts'
import { dateKey, dayAndLongDate, daysBetween, hhmm, midnight, shortDate, type Zone } from './zone'

/** How many dates after the start's the end falls: 0 within one day. */
export function daysLater(start: number, end: number, zone: Zone): number {
  return Math.max(daysBetween(dateKey(start, zone), dateKey(end, zone)), 0)
}

/**
 * "09:00–10:00", or with the zone "09:00–10:00 WIB"; an end on a later date adds how many days
 * later: "23:30–00:30 (+1 hari)".
 */
export function spanText(start: number, end: number, zone: Zone, withZone = false): string {
  return `${hhmm(start, zone)}–${endText(start, end, zone, withZone)}`
}

/** The end as `spanText` writes it after the dash: "10:00", "00:30 WIB (+1 hari)". */
export function endText(start: number, end: number, zone: Zone, withZone = false): string {
  const text = `${hhmm(end, zone)}${withZone ? ` ${zone.name}` : ''}`
  const days = daysLater(start, end, zone)
  return days ? `${text} ${texts.time.laterDays(days)}` : text
}

/**
 * The day of an end on a later date, as the forms' next-day mark says it: "Selesai keesokan
 * harinya (Rabu, 23 Desember 2026)", further on "Selesai Jumat, 25 Desember 2026"; '' within one day.
 */
export function endNote(start: number, end: number, zone: Zone): string {
  const days = daysLater(start, end, zone)
  if (!days) return ''
  const day = dayAndLongDate(dateKey(end, zone))
  return days === 1 ? texts.time.endsNextDay(day) : texts.time.endsOn(day)
}

/** The meeting began on a day before `key`. */
export function continuesInto(start: number, key: string, zone: Zone): boolean {
  return start < midnight(key, zone)
}

/** Until when a meeting that began before `key` runs: "s.d. 00:30", or "s.d. 25 Des 08:00" past that day. */
function untilText(end: number, key: string, zone: Zone): string {
  const endKey = dateKey(end, zone)
  return texts.time.until(endKey === key ? hhmm(end, zone) : `${shortDate(endKey)} ${hhmm(end, zone)}`)
}

/** The time a meeting shows in the list of day `key`: its span on the day it starts, else until when it runs. */
export function spanOnDay(start: number, end: number, key: string, zone: Zone): string {
  return continuesInto(start, key, zone) ? untilText(end, key, zone) : spanText(start, end, zone)
}

/** The one time a meeting shows where only one fits: its start on the day it starts, else until when it runs. */
export function startOnDay(start: number, end: number, key: string, zone: Zone): string {
  return continuesInto(start, key, zone) ? untilText(end, key, zone) : hhmm(start, zone)
}
