// Version, file integrity and the update check.
import { request } from './client'
import type { UpdateInfo } from './types'

export const getUpdate = () => request<UpdateInfo>('/update')

export const checkUpdate = () => request<UpdateInfo>('/update/check', { method: 'POST', body: {} })
