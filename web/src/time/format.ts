// Durations and relative times as the pages show them.
import { dateKey, hhmm, shortDate, type Zone } from './zone'

/** "45 mnt", "2 jam", "1 j 30 mnt" (minutes rounded). */
export function duration(minutes: number): string {
  const total = Math.round(minutes)
  if (total < 60) return `${total} mnt`
  const h = Math.floor(total / 60)
  const m = total - h * 60
  return m === 0 ? `${h} jam` : `${h} j ${m} mnt`
}

/** "baru saja", "5 menit lalu", "3 jam lalu", else the short date and time. */
export function timeSince(t: number, now: number, zone: Zone): string {
  const d = now - t
  if (d < 60) return 'baru saja'
  if (d < 3600) return `${Math.floor(d / 60)} menit lalu`
  if (d < 86400) return `${Math.floor(d / 3600)} jam lalu`
  return `${shortDate(dateKey(t, zone))} ${hhmm(t, zone)}`
}

/** "sekarang", "12 menit lagi", "2 j 5 mnt lagi", "3 hari lagi". */
export function timeUntil(t: number, now: number): string {
  const d = t - now
  if (d <= 60) return 'sekarang'
  if (d < 3600) return `${Math.ceil(d / 60)} menit lagi`
  if (d < 86400) return `${duration(Math.ceil(d / 300) * 5)} lagi`
  return `${Math.round(d / 86400)} hari lagi`
}
