// User administration.
import { request, seg } from './client'
import type { ManagedUser, Role } from './types'

/** A stored user whose data the server cannot read: named by its id alone, so that none is hidden. */
export interface UnreadableUser {
  id: string
}

export const listUsers = () => request<{ users: ManagedUser[]; unreadable?: UnreadableUser[] }>('/users')

export const createUser = (body: { name: string; email: string; role: Role; password: string }) =>
  request('/users', { method: 'POST', body })

export const updateUser = (id: string, body: { role: Role } | { password: string } | { active: boolean }) =>
  request(`/users/${seg(id)}`, { method: 'PATCH', body })
