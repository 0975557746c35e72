// The API documentation page: a token gate, then the OpenAPI explorer over the document the token
// unlocks. The token lives in this tab's session storage only and goes with every call.
import '../styles/fonts.css'
import 'swagger-ui-dist/swagger-ui.css'
import './docs.css'
import SwaggerUIBundle from 'swagger-ui-dist/swagger-ui-es-bundle.js'
import { loadDocument, kTokenKey } from './load'

const gate = document.getElementById('docs-gate') as HTMLFormElement
const field = document.getElementById('docs-token') as HTMLInputElement
const errorLine = document.getElementById('docs-error') as HTMLElement
const logout = document.getElementById('docs-logout') as HTMLButtonElement
const explorer = document.getElementById('docs-explorer') as HTMLElement

function storage(): Storage | null {
  try {
    const s = window.sessionStorage
    s.getItem(kTokenKey)
    return s
  } catch {
    return null
  }
}

async function open(token: string): Promise<void> {
  errorLine.hidden = true
  try {
    const spec = await loadDocument(token)
    gate.hidden = true
    logout.hidden = false
    SwaggerUIBundle({
      spec,
      domNode: explorer,
      deepLinking: true,
      tryItOutEnabled: true,
      displayRequestDuration: true,
      defaultModelsExpandDepth: 0,
      requestInterceptor: (req: { headers: Record<string, string> }) => {
        const has = Object.keys(req.headers ?? {}).some((k) => k.toLowerCase() === 'authorization')
        if (!has) req.headers = { ...(req.headers ?? {}), Authorization: `Bearer ${token}` }
        return req
      },
    })
    storage()?.setItem(kTokenKey, token)
  } catch (e) {
    storage()?.removeItem(kTokenKey)
    gate.hidden = false
    errorLine.textContent = e instanceof Error && e.message ? e.message : 'Token ditolak'
    errorLine.hidden = false
    field.focus()
  }
}

gate.addEventListener('submit', (ev) => {
  ev.preventDefault()
  const token = field.value.trim()
  if (token) void open(token)
})
logout.addEventListener('click', () => {
  storage()?.removeItem(kTokenKey)
  location.reload()
})

const foot = document.getElementById('docs-foot')
if (foot) foot.textContent = `© ${new Date().getFullYear()} Tavro Meeting`

const stored = storage()?.getItem(kTokenKey)
if (stored) void open(stored)
else {
  gate.hidden = false
  field.focus()
}
