// Single sign-on pane helpers: the form as filled from the server's view, and the body sent back.

export type SsoProviderName = 'google' | 'microsoft'
export const kSsoProviders: SsoProviderName[] = ['google', 'microsoft']

import type { SsoProviderView, SsoView } from '../api/types'

export interface SsoProviderForm {
  enabled: boolean
  client_id: string
  client_secret: string
  tenant: string
  has_secret: boolean
}

export interface SsoForm {
  google: SsoProviderForm
  microsoft: SsoProviderForm
  domains: string
  auto_create: boolean
  default_role: string
}

const kDefaultTenant = 'organizations'

/** A stored secret is never shown: the field starts empty and `has_secret` tells one exists. */
export function ssoFormOf(view: SsoView): SsoForm {
  const provider = (p: SsoProviderView, name: SsoProviderName): SsoProviderForm => ({
    enabled: p.enabled,
    client_id: p.client_id,
    client_secret: '',
    tenant: name === 'microsoft' && !p.tenant ? kDefaultTenant : p.tenant,
    has_secret: p.has_secret,
  })
  return {
    google: provider(view.google, 'google'),
    microsoft: provider(view.microsoft, 'microsoft'),
    domains: view.allowed_domains.join(', '),
    auto_create: view.auto_create,
    default_role: view.default_role,
  }
}

/** The typed domains, split at blanks, commas and semicolons, empty pieces dropped. */
export function splitDomains(text: string): string[] {
  return text
    .split(/[\s,;]+/u)
    .map((d) => d.trim())
    .filter((d) => d.length > 0)
}

/** The PATCH body; an empty `client_secret` keeps the stored one. */
export function ssoBody(form: SsoForm) {
  const provider = (p: SsoProviderForm) => ({
    enabled: p.enabled,
    client_id: p.client_id,
    client_secret: p.client_secret,
    tenant: p.tenant,
  })
  return {
    google: provider(form.google),
    microsoft: provider(form.microsoft),
    allowed_domains: splitDomains(form.domains),
    auto_create: form.auto_create,
    default_role: form.default_role,
  }
}
