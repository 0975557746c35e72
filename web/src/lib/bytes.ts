// Limits count UTF-8 bytes, as the server does.
const encoder = new TextEncoder()

export function utf8Length(text: string): number {
  return encoder.encode(text).length
}
