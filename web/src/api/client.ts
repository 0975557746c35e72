// The one client of the program's /api/ routes: JSON in and out, the error form, and the 401
// path back to the sign-in screen.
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

export async function api<T = unknown>(path: string, options: ApiOptions = {}): Promise<T> {
  const init: RequestInit = {
    method: options.method ?? 'GET',
    headers: { 'Content-Type': 'application/json', ...(options.headers ?? {}) },
    credentials: 'same-origin',
  }
  if (options.body !== undefined) init.body = JSON.stringify(options.body)
  let res: Response
  try {
    res = await fetch('/api' + path, init)
  } catch {
    throw new ApiError(texts.api.unreachable, 0)
  }
  const text = await res.text().catch(() => '')
  let data: unknown = undefined
  try {
    data = text ? JSON.parse(text) : undefined
  } catch {
    data = undefined
  }
  if (res.status === 401 && !path.startsWith('/auth/')) onUnauthorized()
  if (res.status < 200 || res.status > 299) {
    const obj = data && typeof data === 'object' ? (data as Record<string, unknown>) : null
    const message =
      obj && typeof obj.error === 'string' && obj.error ? obj.error : texts.api.failed(res.status)
    const code = obj && typeof obj.code === 'string' ? obj.code : undefined
    throw new ApiError(message, res.status, code)
  }
  return data as T
}

/** The text a page shows for a failure. */
export function errorText(e: unknown): string {
  if (e instanceof Error && e.message) return e.message
  return texts.api.generic
}
