/* Tavro Meeting service worker: offline shell, cached assets, push notifications. */
const CACHE = 'tavro-meeting-v1'
const SHELL = ['/', '/manifest.webmanifest', '/favicon.svg', '/icons/icon-192.png', '/icons/icon-512.png', '/icons/badge-96.png']

self.addEventListener('install', (event) => {
  event.waitUntil(
    caches
      .open(CACHE)
      .then((cache) => cache.addAll(SHELL))
      .then(() => self.skipWaiting()),
  )
})

self.addEventListener('activate', (event) => {
  event.waitUntil(
    caches
      .keys()
      .then((names) => Promise.all(names.filter((n) => n !== CACHE).map((n) => caches.delete(n))))
      .then(() => self.clients.claim()),
  )
})

function isHtml(response) {
  const type = response.headers.get('Content-Type') || ''
  return type.split(';')[0].trim().toLowerCase() === 'text/html'
}

self.addEventListener('fetch', (event) => {
  const request = event.request
  if (request.method !== 'GET') return
  const url = new URL(request.url)
  if (url.origin !== self.location.origin) return
  if (url.pathname.startsWith('/api/') || url.pathname.startsWith('/docs')) return

  if (request.mode === 'navigate') {
    event.respondWith(
      fetch(request)
        .then((response) => {
          // Every page is the same shell, kept under "/". Only an HTML answer may take that
          // place: a tab opened on an icon or the favicon must not replace the offline shell.
          if (response.ok && isHtml(response)) {
            const copy = response.clone()
            event.waitUntil(caches.open(CACHE).then((cache) => cache.put('/', copy)))
          }
          return response
        })
        .catch(() => caches.match('/').then((cached) => cached || Response.error())),
    )
    return
  }

  if (url.pathname.startsWith('/assets/') || url.pathname.startsWith('/icons/')) {
    event.respondWith(
      caches.match(request).then(
        (cached) =>
          cached ||
          fetch(request).then((response) => {
            if (response.ok) {
              const copy = response.clone()
              event.waitUntil(caches.open(CACHE).then((cache) => cache.put(request, copy)))
            }
            return response
          }),
      ),
    )
  }
})

self.addEventListener('push', (event) => {
  let data = {}
  if (event.data) {
    const text = event.data.text()
    if (text) {
      try {
        const parsed = JSON.parse(text)
        data = parsed && typeof parsed === 'object' ? parsed : { body: text }
      } catch {
        data = { body: text }
      }
    }
  }
  const tag = typeof data.tag === 'string' && data.tag ? data.tag : undefined
  const options = {
    body: typeof data.body === 'string' ? data.body : '',
    icon: '/icons/icon-192.png',
    badge: '/icons/badge-96.png',
    lang: 'id',
    renotify: !!tag,
    data: { url: typeof data.url === 'string' && data.url ? data.url : '/' },
  }
  if (tag) options.tag = tag
  const title = typeof data.title === 'string' && data.title ? data.title : 'Tavro Meeting'
  event.waitUntil(self.registration.showNotification(title, options))
})

self.addEventListener('notificationclick', (event) => {
  event.notification.close()
  const target = new URL((event.notification.data && event.notification.data.url) || '/', self.location.origin).href
  event.waitUntil(
    self.clients.matchAll({ type: 'window', includeUncontrolled: true }).then((windows) => {
      const same = windows.find((w) => new URL(w.url).origin === self.location.origin)
      if (same) {
        const tell = () => same.postMessage({ type: "navigate", url: target })
        return same.focus().then(tell, tell)
      }
      return self.clients.openWindow(target)
    }),
  )
})
