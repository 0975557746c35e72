// The browser side of Web Push: why it is unavailable, the device label, the subscription id the
// server keys records by, and the application server key in the form the browser wants.
import { texts } from '../texts'

export interface PushSupport {
  practice: boolean
  secure: boolean
  serviceWorker: boolean
  pushManager: boolean
  notification: boolean
}

/** The first reason push cannot work here, or null. */
export function unavailableReason(s: PushSupport): string | null {
  const t = texts.pages.notifications
  if (s.practice) return t.practice
  if (!s.secure) return t.insecure
  if (!s.serviceWorker || !s.pushManager) return t.noPush
  if (!s.notification) return t.noNotification
  return null
}

export function browserSupport(practice: boolean): PushSupport {
  return {
    practice,
    secure: window.isSecureContext,
    serviceWorker: 'serviceWorker' in navigator,
    pushManager: 'PushManager' in window,
    notification: 'Notification' in window,
  }
}

/** "Chrome di Windows", with " (aplikasi)" when running installed. */
export function deviceLabel(userAgent: string, installed: boolean): string {
  const browser = /Edg\//.test(userAgent)
    ? 'Edge'
    : /Firefox/.test(userAgent)
      ? 'Firefox'
      : /Chrome/.test(userAgent)
        ? 'Chrome'
        : /Safari/.test(userAgent)
          ? 'Safari'
          : 'Browser'
  const system = /Windows/.test(userAgent)
    ? 'Windows'
    : /Mac OS X/.test(userAgent) && !/Mobile/.test(userAgent)
      ? 'macOS'
      : /Android/.test(userAgent)
        ? 'Android'
        : /iPhone|iPad/.test(userAgent)
          ? 'iOS'
          : 'Linux'
  return `${browser} di ${system}${installed ? ' (aplikasi)' : ''}`
}

export function isInstalled(): boolean {
  const nav = navigator as Navigator & { standalone?: boolean }
  return window.matchMedia?.('(display-mode: standalone)').matches || nav.standalone === true
}

/** Lower-case hex SHA-256 of the endpoint URL, as the server keys subscriptions. */
export async function subscriptionId(endpoint: string): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(endpoint))
  return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0')).join('')
}

export function base64UrlToBytes(text: string): Uint8Array {
  const b64 = text.replace(/-/g, '+').replace(/_/g, '/')
  const padded = b64 + '='.repeat((4 - (b64.length % 4)) % 4)
  const bin = atob(padded)
  return Uint8Array.from(bin, (c) => c.charCodeAt(0))
}

/** Whether a browser subscription was made with this application server key. */
export function sameKey(existing: ArrayBuffer | null | undefined, key: Uint8Array): boolean {
  if (!existing) return false
  const a = new Uint8Array(existing)
  return a.length === key.length && a.every((x, i) => x === key[i])
}
