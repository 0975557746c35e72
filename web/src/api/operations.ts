// The Zoom work queue as the activity page acts on it.
import { request, seg } from './client'

export const dismissOperation = (id: string) => request(`/operations/${seg(id)}/dismiss`, { method: 'POST', body: {} })
