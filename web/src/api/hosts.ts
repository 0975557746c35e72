// Hosts: practice accounts, tuning and release.
import { request, seg } from './client'

export const addPracticeHost = (body: { name: string; email: string; capacity: number }) =>
  request('/hosts', { method: 'POST', body })

export const updateHost = (id: string, body: { name?: string; capacity?: number; color?: string; enabled?: boolean }) =>
  request(`/hosts/${seg(id)}`, { method: 'PATCH', body })

export const releaseHost = (id: string) => request(`/hosts/${seg(id)}`, { method: 'DELETE' })
