// Organisation form helpers: holidays kept sorted and unique by date, and the change check.
import type { Holiday, Org } from '../api/types'

/** Adds or renames the holiday of that date; the list stays sorted by date. */
export function putHoliday(list: Holiday[], date: string, name: string): Holiday[] {
  const rest = list.filter((h) => h.date !== date)
  return [...rest, { date, name }].sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0))
}

/** Holidays the form lists: 1 January of the given year on. Older ones stay in the object. */
export function shownHolidays(list: Holiday[], year: number): Holiday[] {
  const from = `${year}-01-01`
  return list.filter((h) => h.date >= from)
}

export function sameOrg(a: Org, b: Org): boolean {
  return JSON.stringify(a) === JSON.stringify(b)
}

export function copyOrg(org: Org): Org {
  return JSON.parse(JSON.stringify(org)) as Org
}
