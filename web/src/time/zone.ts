// Organisation-zone dates and times. Indonesia's three zones keep a fixed offset all year, so
// every conversion is plain arithmetic on Unix seconds and never depends on the browser's zone.

export type ZoneName = 'WIB' | 'WITA' | 'WIT'

export interface Zone {
  name: ZoneName
  iana: string
  offset: number // seconds east of UTC
  label: string // "UTC+7"
}

const kZones: Record<ZoneName, Zone> = {
  WIB: { name: 'WIB', iana: 'Asia/Jakarta', offset: 7 * 3600, label: 'UTC+7' },
  WITA: { name: 'WITA', iana: 'Asia/Makassar', offset: 8 * 3600, label: 'UTC+8' },
  WIT: { name: 'WIT', iana: 'Asia/Jayapura', offset: 9 * 3600, label: 'UTC+9' },
}

export const kDay = 86400

/** The zone named by the organisation's setting; anything else counts as WIB. */
export function zoneOf(name: string | null | undefined): Zone {
  if (name === 'WITA' || name === 'WIT' || name === 'WIB') return kZones[name]
  return kZones.WIB
}

const pad = (n: number) => String(n).padStart(2, '0')

/** Days since 1970-01-01 of a civil date (proleptic Gregorian). */
function daysFromCivil(y: number, m: number, d: number): number {
  const yy = m <= 2 ? y - 1 : y
  const era = Math.floor(yy / 400)
  const yoe = yy - era * 400
  const doy = Math.floor((153 * (m + (m > 2 ? -3 : 9)) + 2) / 5) + d - 1
  const doe = yoe * 365 + Math.floor(yoe / 4) - Math.floor(yoe / 100) + doy
  return era * 146097 + doe - 719468
}

function civilFromDays(z: number): [number, number, number] {
  z += 719468
  const era = Math.floor(z / 146097)
  const doe = z - era * 146097
  const yoe = Math.floor((doe - Math.floor(doe / 1460) + Math.floor(doe / 36524) - Math.floor(doe / 146096)) / 365)
  const doy = doe - (365 * yoe + Math.floor(yoe / 4) - Math.floor(yoe / 100))
  const mp = Math.floor((5 * doy + 2) / 153)
  const d = doy - Math.floor((153 * mp + 2) / 5) + 1
  const m = mp + (mp < 10 ? 3 : -9)
  return [m <= 2 ? yoe + era * 400 + 1 : yoe + era * 400, m, d]
}

const kKeyForm = /^(\d{4})-(\d{2})-(\d{2})$/

/** Year, month and day of a YYYY-MM-DD key, or null when it is no calendar date. */
export function parseKey(key: string): [number, number, number] | null {
  const m = kKeyForm.exec(key)
  if (!m) return null
  const y = Number(m[1]), mo = Number(m[2]), d = Number(m[3])
  if (mo < 1 || mo > 12 || d < 1) return null
  const [cy, cm, cd] = civilFromDays(daysFromCivil(y, mo, d))
  if (cy !== y || cm !== mo || cd !== d) return null
  return [y, mo, d]
}

export function isDateKeyForm(text: string | null | undefined): boolean {
  return typeof text === 'string' && kKeyForm.test(text)
}

function keyFromDays(days: number): string {
  const [y, m, d] = civilFromDays(days)
  return `${String(y).padStart(4, '0')}-${pad(m)}-${pad(d)}`
}

function daysOfKey(key: string): number {
  const p = parseKey(key)
  if (!p) return 0
  return daysFromCivil(p[0], p[1], p[2])
}

/** The YYYY-MM-DD key of the day that holds `t` in the zone. */
export function dateKey(t: number, zone: Zone): string {
  return keyFromDays(Math.floor((t + zone.offset) / kDay))
}

/** Unix seconds of the zone's midnight that starts the day `key`. */
export function midnight(key: string, zone: Zone): number {
  return daysOfKey(key) * kDay - zone.offset
}

/** Unix seconds of a typed date and HH:MM in the zone, or null when either is not valid. */
export function toUnix(key: string, time: string, zone: Zone): number | null {
  if (!parseKey(key)) return null
  const m = /^(\d{2}):(\d{2})$/.exec(time)
  if (!m) return null
  const h = Number(m[1]), mi = Number(m[2])
  if (h > 23 || mi > 59) return null
  return midnight(key, zone) + h * 3600 + mi * 60
}

/** 24-hour HH:MM of `t` in the zone. */
export function hhmm(t: number, zone: Zone): string {
  const s = (((t + zone.offset) % kDay) + kDay) % kDay
  return `${pad(Math.floor(s / 3600))}:${pad(Math.floor((s % 3600) / 60))}`
}

export function addDays(key: string, n: number): string {
  return keyFromDays(daysOfKey(key) + n)
}

/** 1 = Monday … 7 = Sunday. */
export function weekday(key: string): number {
  const d = daysOfKey(key) // 1970-01-01 was a Thursday
  return ((((d + 3) % 7) + 7) % 7) + 1
}

export function mondayOf(key: string): string {
  return addDays(key, 1 - weekday(key))
}

export function firstOfMonth(key: string): string {
  return key.slice(0, 8) + '01'
}

export function addMonths(key: string, n: number): string {
  const p = parseKey(key)
  if (!p) return key
  const total = p[0] * 12 + (p[1] - 1) + n
  const y = Math.floor(total / 12)
  const m = total - y * 12 + 1
  return `${String(y).padStart(4, '0')}-${pad(m)}-01`
}

export function daysBetween(a: string, b: string): number {
  return daysOfKey(b) - daysOfKey(a)
}

const kDayNames = ['Senin', 'Selasa', 'Rabu', 'Kamis', 'Jumat', 'Sabtu', 'Minggu']
const kShortDayNames = ['Sen', 'Sel', 'Rab', 'Kam', 'Jum', 'Sab', 'Min']
const kMonthNames = [
  'Januari', 'Februari', 'Maret', 'April', 'Mei', 'Juni',
  'Juli', 'Agustus', 'September', 'Oktober', 'November', 'Desember',
]
const kShortMonthNames = ['Jan', 'Feb', 'Mar', 'Apr', 'Mei', 'Jun', 'Jul', 'Agu', 'Sep', 'Okt', 'Nov', 'Des']

export const shortWeekdayNames = kShortDayNames

export function dayName(key: string): string {
  return kDayNames[weekday(key) - 1]
}
export function shortDayName(key: string): string {
  return kShortDayNames[weekday(key) - 1]
}
export function dayNumber(key: string): number {
  return parseKey(key)?.[2] ?? 0
}
/** "14 Desember 2026" */
export function longDate(key: string): string {
  const p = parseKey(key)
  return p ? `${p[2]} ${kMonthNames[p[1] - 1]} ${p[0]}` : key
}
/** "14 Des" */
export function shortDate(key: string): string {
  const p = parseKey(key)
  return p ? `${p[2]} ${kShortMonthNames[p[1] - 1]}` : key
}
/** "Desember 2026" */
export function monthYear(key: string): string {
  const p = parseKey(key)
  return p ? `${kMonthNames[p[1] - 1]} ${p[0]}` : key
}
/** "Senin, 14 Desember 2026" */
export function dayAndLongDate(key: string): string {
  return `${dayName(key)}, ${longDate(key)}`
}
