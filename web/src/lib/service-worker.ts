// Registers the service worker in secure contexts and follows its "navigate" messages.
import { router } from '../router'

export function registerServiceWorker(): void {
  if (!window.isSecureContext || !('serviceWorker' in navigator)) return
  navigator.serviceWorker.addEventListener('message', (e: MessageEvent) => {
    const data = e.data as { type?: unknown; url?: unknown } | null
    if (!data || data.type !== 'navigate' || typeof data.url !== 'string') return
    try {
      const url = new URL(data.url, location.origin)
      void router.push(url.pathname + url.search)
    } catch {
      // An unreadable address is ignored.
    }
  })
  const register = () => {
    navigator.serviceWorker.register('/sw.js').catch(() => {})
  }
  if (document.readyState === 'complete') register()
  else window.addEventListener('load', register, { once: true })
}
