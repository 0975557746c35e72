// Sign-in state, setup, password sign-in and recovery, the own password, single sign-on.
import { apiUrl, request, seg } from './client'
import type { AuthState, User } from './types'

export const authState = () => request<AuthState>('/auth/state')

export const setupAdmin = (body: { name: string; email: string; password: string; org_name: string }) =>
  request<{ user: User }>('/auth/setup', { method: 'POST', body })

export const login = (body: { email: string; password: string }) => request<{ user: User }>('/auth/login', { method: 'POST', body })

export const logout = () => request('/auth/logout', { method: 'POST', body: {} })

export const forgotPassword = (email: string) => request<{ message?: string }>('/auth/forgot', { method: 'POST', body: { email } })

export const resetPassword = (body: { email: string; code: string; password: string }) =>
  request<{ user: User }>('/auth/reset', { method: 'POST', body })

export const changePassword = (current: string, fresh: string) =>
  request('/me/password', { method: 'POST', body: { current, new: fresh } })

/** Where a whole-page visit starts single sign-on, to sign in or to link a calendar. */
export function ssoStartUrl(provider: string, purpose: 'login' | 'calendar'): string {
  return apiUrl(`/auth/sso/${seg(provider)}/start?purpose=${purpose}`)
}
