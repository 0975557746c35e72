// Answers of the settings routes as the panes read them.
import type { Role } from './types'

export interface ManagedUser {
  id: string
  email: string
  name: string
  role: Role
  active: boolean
  created_at: number
  last_login: number
  provider: string
}

export interface ApiTokenView {
  id: string
  name: string
  prefix: string
  scopes: string[]
  created_at: number
  last_used_at: number
  expires_at: number | null
  revoked_at: number | null
  status: 'active' | 'revoked' | 'expired'
}
