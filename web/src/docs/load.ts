// Reads the OpenAPI document with a token; the server's refusal text is the failure.

export const kTokenKey = 'tavro.api-docs.token'

export async function loadDocument(token: string, fetcher: typeof fetch = fetch): Promise<unknown> {
  const res = await fetcher('/api/openapi.json', { headers: { Authorization: `Bearer ${token}` } })
  if (res.status < 200 || res.status > 299) {
    let message = `Token ditolak (${res.status})`
    try {
      const body = (await res.json()) as { error?: unknown }
      if (typeof body?.error === 'string' && body.error) message = body.error
    } catch {
      // not JSON: keep the status text
    }
    throw new Error(message)
  }
  return res.json()
}
