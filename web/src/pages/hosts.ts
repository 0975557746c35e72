// The Zoom accounts page's rules, kept pure: sections of hosts, the webhook address check, the
// credential limits the server applies and the order of Zoom users in the host step.
import type { Connection, Host, ZoomUser } from '../api/types'
import { sortHosts } from '../format/badges'
import { utf8Length } from '../lib/bytes'

export const kLaneColors = ['#2f5fd0', '#7a4fc9', '#0f8a78', '#c27a0e', '#c43f6a', '#1d86b8', '#5d7f1e', '#8a5a3c']
/** A practice host's name is counted in bytes; connection and host names in characters. */
export const kMaxNameBytes = 80
export const kMaxNameChars = 80
export const kMaxPracticeCapacity = 10_000
export const kMaxHostCapacity = 100_000
export const kMinCredentialBytes = 4
export const kMaxCredentialBytes = 200
/** The server adds at most this many Zoom users in one call. */
export const kMaxHostSelection = 100

export interface HostSection {
  connection: Connection | null
  hosts: Host[]
}

/** One section per connection in the document's order; hosts of no known connection last. */
export function hostSections(connections: Connection[], hosts: Host[]): HostSection[] {
  const known = new Set(connections.map((c) => c.id))
  const out: HostSection[] = connections.map((c) => ({
    connection: c,
    hosts: sortHosts(hosts.filter((h) => h.connection_id === c.id)),
  }))
  const orphans = hosts.filter((h) => !known.has(h.connection_id))
  if (orphans.length) out.push({ connection: null, hosts: sortHosts(orphans) })
  return out
}

/** Whether Zoom can reach this address: https and not a private, loopback or local name. */
export function isPublicAddress(base: string): boolean {
  let url: URL
  try {
    url = new URL(base)
  } catch {
    return false
  }
  if (url.protocol !== 'https:') return false
  const host = url.hostname.toLowerCase()
  if (['localhost', '127.', '10.', '192.168.', '0.0.0.0'].some((p) => host.startsWith(p))) return false
  const m = /^172\.(\d+)\./.exec(host)
  if (m && Number(m[1]) >= 16 && Number(m[1]) <= 31) return false
  return !host.endsWith('.local') && !host.endsWith('.test')
}

/** Zoom credentials as the server accepts them: 4 to 200 bytes, no white space. */
export function isCredentialText(value: string): boolean {
  const n = utf8Length(value)
  return n >= kMinCredentialBytes && n <= kMaxCredentialBytes && !/\s/u.test(value)
}

const collator = new Intl.Collator('id', { sensitivity: 'base' })

/** Users not yet hosts first, then licensed ones, then by name. */
export function orderZoomUsers(users: ZoomUser[]): ZoomUser[] {
  return [...users].sort(
    (a, b) =>
      Number(!!a.host_id) - Number(!!b.host_id) ||
      Number(b.user_type === 2) - Number(a.user_type === 2) ||
      collator.compare(a.name, b.name),
  )
}

export function matchesUser(u: ZoomUser, needle: string): boolean {
  const q = needle.trim().toLocaleLowerCase('id')
  if (!q) return true
  return u.name.toLocaleLowerCase('id').includes(q) || u.email.toLocaleLowerCase('id').includes(q)
}

/** Every licensed user that is not a host yet. */
export function licensedChoices(users: ZoomUser[]): string[] {
  return users.filter((u) => u.user_type === 2 && !u.host_id).map((u) => u.id)
}
