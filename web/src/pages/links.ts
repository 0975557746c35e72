// Outside texts (release notes, manifest links) are shown as text; only http(s) links become links.
export function safeHref(url: unknown): string | null {
  if (typeof url !== 'string') return null
  try {
    const u = new URL(url)
    return u.protocol === 'https:' || u.protocol === 'http:' ? u.href : null
  } catch {
    return null
  }
}
