// The organisation, booking rules and the public address.
import { request } from './client'
import type { Org, Policy } from './types'

export const saveOrg = (org: Org) => request('/org', { method: 'PATCH', body: org })

export const savePolicy = (policy: Policy & Record<string, unknown>) => request('/policy', { method: 'PATCH', body: policy })

export const savePublicBaseUrl = (url: string) => request('/settings', { method: 'PATCH', body: { public_base_url: url } })
