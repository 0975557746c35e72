import { describe, expect, it } from 'vitest'
import { hostsSignature } from './availability'

const host = (id: string, last_sync: number, health = 'healthy', enabled = true) => ({ id, last_sync, health, enabled })

describe('when the booking dialog reads its host list again', () => {
  it('changes when a sync has finished or a host changed, not while syncing or on an unchanged poll', () => {
    const before = hostsSignature({ syncing: false, hosts: [host('a', 0, 'unknown')] })
    expect(hostsSignature({ syncing: true, hosts: [host('a', 0, 'unknown')] })).toBe('')
    expect(hostsSignature({ syncing: false, hosts: [host('a', 0, 'unknown')] })).toBe(before)
    const synced = hostsSignature({ syncing: false, hosts: [host('a', 1700000000)] })
    expect(synced).not.toBe(before)
    expect(hostsSignature({ syncing: false, hosts: [host('a', 1700000000), host('b', 0, 'unknown')] })).not.toBe(synced)
    expect(hostsSignature({ syncing: false, hosts: [host('a', 1700000000, 'healthy', false)] })).not.toBe(synced)
    expect(hostsSignature(null)).toBe('')
  })
})
