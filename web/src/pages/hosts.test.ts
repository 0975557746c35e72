import { describe, expect, it } from 'vitest'
import type { Connection, Host, ZoomUser } from '../api/types'
import { webhookEndpoint } from '../api/connections'
import {
  hostSections,
  isCredentialText,
  isPublicAddress,
  licensedChoices,
  matchesUser,
  orderZoomUsers,
} from './hosts'
import { deviceLabel, sameKey, unavailableReason } from '../lib/push'
import { texts } from '../texts'

describe('webhook address', () => {
  it.each([
    ['https://meeting.kantor.co.id', true],
    ['https://172.15.0.1', true],
    ['https://172.32.0.1', true],
    ['http://meeting.kantor.co.id', false],
    ['https://192.168.1.10:8443', false],
    ['https://kantor.local', false],
    ['https://tavro.test', false],
    ['https://localhost:8080', false],
    ['https://127.0.0.1', false],
    ['https://10.0.0.5', false],
    ['https://172.16.0.1', false],
    ['https://172.31.255.1', false],
    ['https://0.0.0.0', false],
    ['bukan alamat', false],
  ])('%s public: %s', (base, expected) => expect(isPublicAddress(base)).toBe(expected))

  it('builds the endpoint from the stored base or the page origin', () => {
    expect(webhookEndpoint('https://m.kantor.id/', 'http://127.0.0.1:8080')).toBe('https://m.kantor.id/api/webhooks/zoom')
    expect(webhookEndpoint('', 'http://127.0.0.1:8080')).toBe('http://127.0.0.1:8080/api/webhooks/zoom')
  })
})

describe('credentials as the server counts them', () => {
  it.each([
    ['abcd', true],
    ['abc', false],
    ['a'.repeat(200), true],
    ['a'.repeat(201), false],
    ['é'.repeat(100), true],
    ['é'.repeat(101), false],
    ['ab cd', false],
    ['ab\tcd', false],
    ['ab\u00a0cd', false],
  ])('%j → %s', (value, ok) => expect(isCredentialText(value)).toBe(ok))
})

function host(id: string, name: string, connection_id: string): Host {
  return { id, name, connection_id } as Host
}

describe('host sections', () => {
  const conns = [{ id: 'c1', name: 'Pusat' }, { id: 'c2', name: 'Cabang' }] as Connection[]
  it('keeps the connections in order, hosts by name, and hosts of no known connection last', () => {
    const hosts = [host('a', 'Zoom 10', 'c1'), host('b', 'Zoom 2', 'c1'), host('c', 'Lama', 'gone'), host('d', 'X', 'c2')]
    const s = hostSections(conns, hosts)
    expect(s.map((x) => x.connection?.id ?? null)).toEqual(['c1', 'c2', null])
    expect(s[0].hosts.map((h) => h.name)).toEqual(['Zoom 2', 'Zoom 10'])
    expect(s[2].hosts.map((h) => h.id)).toEqual(['c'])
  })
  it('adds no orphan section when every host has its connection', () => {
    expect(hostSections(conns, [host('a', 'A', 'c2')]).length).toBe(2)
  })
})

describe('Zoom users of the host step', () => {
  const u = (id: string, name: string, user_type: number, host_id: string | null = null, email = `${id}@k.id`): ZoomUser => ({ id, name, email, user_type, host_id })
  const users = [u('1', 'Citra', 2, 'h1'), u('2', 'budi', 1), u('3', 'Ani', 2), u('4', 'Dodi', 4), u('5', 'Eka', 2)]
  it('orders new users first, licensed first, then by name', () => {
    expect(orderZoomUsers(users).map((x) => x.id)).toEqual(['3', '5', '2', '4', '1'])
  })
  it('selects only licensed users that are not hosts yet', () => {
    expect(licensedChoices(users)).toEqual(['3', '5'])
  })
  it('searches name and e-mail without regard to case', () => {
    expect(users.filter((x) => matchesUser(x, 'BUD')).map((x) => x.id)).toEqual(['2'])
    expect(users.filter((x) => matchesUser(x, '4@K')).map((x) => x.id)).toEqual(['4'])
    expect(users.filter((x) => matchesUser(x, '  ')).length).toBe(5)
  })
})

describe('push on this device', () => {
  const all = { practice: false, secure: true, serviceWorker: true, pushManager: true, notification: true }
  const t = texts.pages.notifications
  it('names the first reason it cannot work', () => {
    expect(unavailableReason(all)).toBeNull()
    expect(unavailableReason({ ...all, practice: true, secure: false })).toBe(t.practice)
    expect(unavailableReason({ ...all, secure: false, pushManager: false })).toBe(t.insecure)
    expect(unavailableReason({ ...all, pushManager: false, notification: false })).toBe(t.noPush)
    expect(unavailableReason({ ...all, notification: false })).toBe(t.noNotification)
  })
  it.each([
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36 Edg/120.0', false, 'Edge di Windows'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_1) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.1 Safari/605.1.15', true, 'Safari di macOS (aplikasi)'],
    ['Mozilla/5.0 (iPhone; CPU iPhone OS 17_1 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.1 Mobile/15E148 Safari/604.1', false, 'Safari di iOS'],
    ['Mozilla/5.0 (Linux; Android 14) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Mobile Safari/537.36', false, 'Chrome di Android'],
    ['Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0', false, 'Firefox di Linux'],
    ['curl/8.0', false, 'Browser di Linux'],
  ])('%s', (ua, installed, label) => expect(deviceLabel(ua, installed)).toBe(label))
  it('tells a subscription made with another server key', () => {
    const key = new Uint8Array([1, 2, 3])
    expect(sameKey(new Uint8Array([1, 2, 3]).buffer, key)).toBe(true)
    expect(sameKey(new Uint8Array([1, 2, 4]).buffer, key)).toBe(false)
    expect(sameKey(null, key)).toBe(false)
  })
})
