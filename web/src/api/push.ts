// Web Push subscriptions of this device.
import { request, seg } from './client'
import type { PushPrefs, PushSubscriptionView } from './types'

export const pushKey = () => request<{ public_key: string }>('/push/key')

export const subscribePush = (body: { endpoint: string; keys: { p256dh: string; auth: string }; prefs: PushPrefs; label: string }) =>
  request<PushSubscriptionView>('/push/subscriptions', { method: 'POST', body })

export const getPushSubscription = (id: string) => request<PushSubscriptionView>(`/push/subscriptions/${seg(id)}`)

export const savePushPrefs = (id: string, prefs: PushPrefs) => request(`/push/subscriptions/${seg(id)}`, { method: 'PATCH', body: prefs })

export const testPush = (id: string) => request(`/push/subscriptions/${seg(id)}/test`, { method: 'POST', body: {} })

export const deletePushSubscription = (id: string) => request(`/push/subscriptions/${seg(id)}`, { method: 'DELETE' })
