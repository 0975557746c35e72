// User administration.
import { request, seg } from './client'
import type { ManagedUser, Role } from './types'

export const listUsers = () => request<{ users: ManagedUser[] }>('/users')

export const createUser = (body: { name: string; email: string; role: Role; password: string }) =>
  request('/users', { method: 'POST', body })

export const updateUser = (id: string, body: { role: Role } | { password: string } | { active: boolean }) =>
  request(`/users/${seg(id)}`, { method: 'PATCH', body })
