// Whether a key press belongs to the page's shortcuts.
import { anyDialogOpen } from '../stores/dialogs'

export function isTyping(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null
  if (!el || !el.tagName) return false
  const tag = el.tagName
  return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || el.isContentEditable
}

export function isShortcut(e: KeyboardEvent): boolean {
  return !e.ctrlKey && !e.altKey && !e.metaKey && !isTyping(e.target) && !anyDialogOpen()
}
