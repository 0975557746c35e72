// The one client of the program's /api/ routes: JSON in and out, the error form, and the 401
// path back to the sign-in screen. Pages call the typed functions of the modules beside this
// one, never a path.
import { texts } from '../texts'

export class ApiError extends Error {
  constructor(
    message: string,
    readonly status: number,
    readonly code?: string,
  ) {
    super(message)
  }
}

export interface ApiOptions {
  method?: string
  body?: unknown
  headers?: Record<string, string>
}

type UnauthorizedHandler = () => void
let onUnauthorized: UnauthorizedHandler = () => {}

/** The session store registers what a 401 does (drop the user and the document). */
export function setUnauthorizedHandler(fn: UnauthorizedHandler): void {
  onUnauthorized = fn
}

/** The address of a route, for links and whole-page visits that the browser makes itself. */
export function apiUrl(path: string): string {
  return '/api' + path
}

/** Path parameters are always escaped. */
export function seg(value: string): string {
  return encodeURIComponent(value)
}

async function send(path: string, options: ApiOptions): Promise<Response> {
  const init: RequestInit = {
    method: options.method ?? 'GET',
    headers: { 'Content-Type': 'application/json', ...(options.headers ?? {}) },
    credentials: 'same-origin',
  }
  if (options.body !== undefined) init.body = JSON.stringify(options.body)
  let res: Response
  try {
    res = await fetch(apiUrl(path), init)
  } catch {
    throw new ApiError(texts.api.unreachable, 0)
  }
  if (res.status === 401 && !path.startsWith('/auth/')) onUnauthorized()
  return res
}

function parsed(text: string): unknown {
  try {
    return text ? JSON.parse(text) : undefined
  } catch {
    return undefined
  }
}

function failure(status: number, data: unknown, fallback: string): ApiError {
  const obj = data && typeof data === 'object' ? (data as Record<string, unknown>) : null
  const message = obj && typeof obj.error === 'string' && obj.error ? obj.error : fallback
  const code = obj && typeof obj.code === 'string' ? obj.code : undefined
  return new ApiError(message, status, code)
}

const ok = (status: number) => status >= 200 && status <= 299

/** A JSON call: the parsed answer, or an ApiError with the server's message. */
export async function request<T = unknown>(path: string, options: ApiOptions = {}): Promise<T> {
  return parsed(await requestText(path, options)) as T
}

/** A JSON call whose answer the caller parses itself: its text, or an ApiError. */
export async function requestText(path: string, options: ApiOptions = {}): Promise<string> {
  const res = await send(path, options)
  const text = await res.text().catch(() => '')
  if (!ok(res.status)) throw failure(res.status, parsed(text), texts.api.failed(res.status))
  return text
}

/**
 * A JSON call whose answer is large: its UTF-8 bytes as they arrive, gathered with `pause`
 * between pieces so that reading never holds the page's thread for long; or an ApiError.
 */
export async function requestBytes(path: string, pause: () => Promise<void>, pieceBytes = 1 << 20): Promise<Uint8Array> {
  const res = await send(path, {})
  if (!ok(res.status) || !res.body) {
    const text = await res.text().catch(() => '')
    if (!ok(res.status)) throw failure(res.status, parsed(text), texts.api.failed(res.status))
    return new TextEncoder().encode(text)
  }
  const reader = res.body.getReader()
  const chunks: Uint8Array[] = []
  let total = 0
  let sincePause = 0
  try {
    for (;;) {
      const { done, value } = await reader.read()
      if (done) break
      chunks.push(value)
      total += value.byteLength
      sincePause += value.byteLength
      if (sincePause >= pieceBytes) {
        sincePause = 0
        await pause()
      }
    }
  } catch {
    throw new ApiError(texts.api.unreachable, 0)
  }
  const bytes = new Uint8Array(total)
  let at = 0
  for (const c of chunks) {
    bytes.set(c, at)
    at += c.byteLength
  }
  return bytes
}

export interface FileAnswer {
  blob: Blob
  disposition: string | null
}

/** A call whose answer is a file; a refusal carries the server's message, else `failed`. */
export async function requestFile(path: string, options: ApiOptions & { failed: string }): Promise<FileAnswer> {
  const res = await send(path, options)
  if (!ok(res.status)) throw failure(res.status, parsed(await res.text().catch(() => '')), options.failed)
  return { blob: await res.blob(), disposition: res.headers.get('Content-Disposition') }
}

/**
 * Whether a failure says nothing about the request itself: the server could not be reached, or
 * failed on its side (its store, say). Such a failure is over once the server answers again.
 */
export function isOutage(e: unknown): boolean {
  return !(e instanceof ApiError) || e.status === 0 || e.status >= 500
}

/** Texts a page may put in place of the general ones for a browser failure. */
export interface BrowserTexts {
  denied?: string
  unsupported?: string
  offline?: string
}

function isOffline(): boolean {
  return typeof navigator !== 'undefined' && navigator.onLine === false
}

/**
 * The text a page shows for a failure. The server's messages and the pages' own are Indonesian
 * already; what the browser itself throws (a refused permission, a missing feature, no network)
 * is English and is shown as the Indonesian text of its case instead.
 */
export function errorText(e: unknown, own: BrowserTexts = {}): string {
  const b = texts.browser
  if (e instanceof ApiError) return e.message
  if (typeof DOMException !== 'undefined' && e instanceof DOMException) {
    if (e.name === 'NotAllowedError' || e.name === 'SecurityError') return own.denied ?? b.denied
    if (isOffline() || e.name === 'NetworkError') return own.offline ?? b.offline
    if (e.name === 'NotSupportedError' || e.name === 'AbortError') return own.unsupported ?? b.unsupported
    return texts.api.generic
  }
  if (e instanceof Error && Object.getPrototypeOf(e) === Error.prototype && e.message) return e.message
  if (isOffline()) return own.offline ?? b.offline
  return texts.api.generic
}
