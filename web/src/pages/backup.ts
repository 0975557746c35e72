// Backup pane helpers: the download's file name, sizes, and one canonical Base64 text of a file.

export const kDefaultBackupName = 'tavro-meeting.qxbk'
/** Above this the Base64 body would pass the server's 64 MiB request limit. */
export const kMaxRestoreBytes = 48 * 1024 * 1024
const kPiece = 32768

export function fileNameOf(disposition: string | null): string {
  const at = disposition?.indexOf('filename=') ?? -1
  if (!disposition || at < 0) return kDefaultBackupName
  const name = disposition.slice(at + 'filename='.length).split(';')[0].trim().replace(/^"|"$/g, '')
  return name || kDefaultBackupName
}

export function sizeText(bytes: number): string {
  if (bytes > 1048576) return `${(bytes / 1048576).toLocaleString('id-ID', { minimumFractionDigits: 1, maximumFractionDigits: 1 })} MB`
  return `${Math.ceil(bytes / 1024)} KB`
}

/** Standard Base64 of all bytes, encoded once: the binary string is built in pieces, never the text. */
export function base64Of(bytes: Uint8Array): string {
  let binary = ''
  for (let i = 0; i < bytes.length; i += kPiece) binary += String.fromCharCode(...bytes.subarray(i, i + kPiece))
  return btoa(binary)
}
