// The document every staff page reads, and the sync that refreshes it from Zoom.
import { request } from './client'
import type { Bootstrap } from './types'

export const getBootstrap = () => request<Bootstrap>('/bootstrap')

export const syncAll = () => request('/sync', { method: 'POST', body: {} })
