// Zoom connections, their users, and the webhook secret staged while one is being set up.
import { apiUrl, request, seg } from './client'
import type { Connection, ZoomUser } from './types'

export interface ConnectionBody {
  name: string
  account_id?: string
  client_id?: string
  client_secret?: string
  webhook_secret?: string
}

export const createConnection = (body: ConnectionBody) => request<{ connection: Connection }>('/connections', { method: 'POST', body })

export const updateConnection = (id: string, body: ConnectionBody) => request(`/connections/${seg(id)}`, { method: 'PATCH', body })

export const testConnection = (id: string) => request<{ connection: Connection }>(`/connections/${seg(id)}/test`, { method: 'POST', body: {} })

export const removeConnection = (id: string) => request(`/connections/${seg(id)}`, { method: 'DELETE' })

export const zoomUsers = (id: string) => request<{ users: ZoomUser[] }>(`/connections/${seg(id)}/users`)

export const addZoomHosts = (id: string, users: string[]) =>
  request<{ hosts: unknown[] }>(`/connections/${seg(id)}/users`, { method: 'POST', body: { users } })

export const stageWebhookSecret = (secret: string) => request('/webhooks/staged', { method: 'POST', body: { secret } })

/** The address Zoom posts events to, under the public base (or the page's own origin). */
export function webhookEndpoint(webhookBase: string | undefined, origin: string): string {
  return (webhookBase || origin).replace(/\/+$/, '') + apiUrl('/webhooks/zoom')
}
