// API tokens of the public API.
import { apiUrl, request, seg } from './client'
import type { ApiTokenView } from './types'

export const listTokens = () => request<{ tokens: ApiTokenView[] }>('/tokens')

export const createToken = (body: { name: string; scopes: string[]; expires_in_days: number | null }) =>
  request<{ token: string; item: ApiTokenView }>('/tokens', { method: 'POST', body })

/** The base address of the public API as other applications call it. */
export const publicApiBase = (origin: string) => origin + apiUrl('/v1')

export const revokeToken = (id: string) => request(`/tokens/${seg(id)}`, { method: 'DELETE' })
