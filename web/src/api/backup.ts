// Encrypted backups: the download, a restore, the server's automatic ones.
import { request, requestFile } from './client'
import type { AutoBackups } from './types'

/** The backup file; a refusal carries the server's message, else `failed`. */
export const downloadBackup = (password: string, failed: string) => requestFile('/backup', { method: 'POST', body: { password }, failed })

export const restoreBackup = (password: string, data: string) =>
  request<{ restored: number }>('/restore', { method: 'POST', body: { password, data } })

export const autoBackups = () => request<AutoBackups>('/backup/auto')
