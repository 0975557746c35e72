import { describe, expect, it } from 'vitest'
import type { SsoView } from '../api/types'
import { splitDomains, ssoBody, ssoFormOf } from './sso'
import type { CalendarLink } from '../api/types'
import { ssoStartUrl } from '../api/auth'
import { linkable, linkLine, toggledHost } from './calendar'
import { zoneOf } from '../time/zone'

const view: SsoView = {
  google: { enabled: true, client_id: 'g-id', tenant: '', has_secret: true },
  microsoft: { enabled: false, client_id: '', tenant: '', has_secret: false },
  allowed_domains: ['kantor.co.id', 'cabang.kantor.co.id'],
  auto_create: true,
  default_role: 'operator',
  redirect_uris: { google: 'http://x/api/auth/sso/google/callback', microsoft: 'http://x/api/auth/sso/microsoft/callback' },
}

describe('single sign-on form', () => {
  it('fills from the view: no secret shown, Microsoft tenant organizations when empty, domains joined', () => {
    const form = ssoFormOf(view)
    expect(form.google).toEqual({ enabled: true, client_id: 'g-id', client_secret: '', tenant: '', has_secret: true })
    expect(form.microsoft.tenant).toBe('organizations')
    expect(form.domains).toBe('kantor.co.id, cabang.kantor.co.id')
    expect(ssoFormOf({ ...view, microsoft: { ...view.microsoft, tenant: 'abc-tenant' } }).microsoft.tenant).toBe('abc-tenant')
  })

  it.each([
    ['kantor.co.id, cabang.kantor.co.id', ['kantor.co.id', 'cabang.kantor.co.id']],
    [' a.id;b.id  c.id,,;\n d.id ', ['a.id', 'b.id', 'c.id', 'd.id']],
    ['', []],
    [' , ; ', []],
    ['@Kantor.CO.id', ['@Kantor.CO.id']],
  ])('splits %j', (text, domains) => expect(splitDomains(text)).toEqual(domains))

  it('sends every member; an untouched secret goes as empty so the stored one stays', () => {
    const form = ssoFormOf(view)
    form.microsoft = { ...form.microsoft, enabled: true, client_id: 'm-id', client_secret: 's3cret' }
    form.domains = 'kantor.co.id baru.id'
    expect(ssoBody(form)).toEqual({
      google: { enabled: true, client_id: 'g-id', client_secret: '', tenant: '' },
      microsoft: { enabled: true, client_id: 'm-id', client_secret: 's3cret', tenant: 'organizations' },
      allowed_domains: ['kantor.co.id', 'baru.id'],
      auto_create: true,
      default_role: 'operator',
    })
  })
})

describe('personal calendars', () => {
  const link = (over: Partial<CalendarLink> = {}): CalendarLink => ({
    id: 'l1',
    provider: 'google',
    email: 'rina@kantor.co.id',
    scope: 'all',
    host_ids: [],
    created_at: 0,
    last_sync: 0,
    error: '',
    ...over,
  })
  const wib = zoneOf('WIB')

  it('names the e-mail and the sync state', () => {
    expect(linkLine(link(), 10_000, wib)).toBe('rina@kantor.co.id, menunggu sinkron pertama')
    expect(linkLine(link({ last_sync: 10_000 - 300 }), 10_000, wib)).toBe('rina@kantor.co.id, sinkron 5 menit lalu')
  })

  it.each([
    [{ google: true, microsoft: true }, [], ['google', 'microsoft']],
    [{ google: true, microsoft: true }, ['google'], ['microsoft']],
    [{ google: false, microsoft: true }, [], ['microsoft']],
    [{ google: false, microsoft: false }, [], []],
    [{ google: true, microsoft: false }, ['google'], []],
  ])('offers %j minus the linked %j', (providers, linked, offered) => {
    const state = { providers, feed_url: null, links: linked.map((p, i) => link({ id: `l${i}`, provider: p })) }
    expect(linkable(state)).toEqual(offered)
  })

  it('toggles one host id, keeping the others in order', () => {
    expect(toggledHost(['a', 'b'], 'c')).toEqual(['a', 'b', 'c'])
    expect(toggledHost(['a', 'b', 'c'], 'b')).toEqual(['a', 'c'])
    expect(toggledHost([], 'a')).toEqual(['a'])
  })

  it('starts linking with the calendar purpose', () => {
    expect(ssoStartUrl('microsoft', 'calendar')).toBe('/api/auth/sso/microsoft/start?purpose=calendar')
  })
})
