// Keyboard focus of a modal layer (dialog or drawer): it moves in when the layer opens, Tab and
// Shift+Tab wrap inside it, Esc asks it to close, and focus returns to the opener afterwards.
// Layers stack: only the topmost one answers the keys, so a confirmation opened over the
// drawer keeps the drawer's keys out of the way.
import { nextTick, onBeforeUnmount, onMounted, type Ref } from 'vue'

export const kFocusable =
  'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])'

interface Layer {
  box: () => HTMLElement | null
  escape: () => void
}

const layers: Layer[] = []

function focusables(box: HTMLElement): HTMLElement[] {
  return Array.from(box.querySelectorAll<HTMLElement>(kFocusable)).filter((el) => el.getClientRects().length > 0)
}

function onKey(e: KeyboardEvent) {
  const top = layers[layers.length - 1]
  const box = top?.box()
  if (!top || !box) return
  if (e.key === 'Escape') {
    e.stopPropagation()
    top.escape()
    return
  }
  if (e.key !== 'Tab') return
  const items = focusables(box)
  const active = document.activeElement
  if (!items.length) {
    e.preventDefault()
    box.focus()
    return
  }
  const first = items[0]
  const last = items[items.length - 1]
  const inside = !!active && box.contains(active)
  if (e.shiftKey && (active === first || !inside)) {
    e.preventDefault()
    last.focus()
  } else if (!e.shiftKey && (active === last || !inside)) {
    e.preventDefault()
    first.focus()
  }
}

export interface FocusTrapOptions {
  /** Esc on this layer while it is the topmost. */
  onEscape: () => void
  /** Where focus goes on opening; else a marked field, the first control, or the layer itself. */
  initial?: () => HTMLElement | null
}

export function useFocusTrap(box: Ref<HTMLElement | null>, options: FocusTrapOptions): void {
  const layer: Layer = { box: () => box.value, escape: () => options.onEscape() }
  let opener: HTMLElement | null = null

  onMounted(async () => {
    opener = document.activeElement as HTMLElement | null
    if (!layers.length) window.addEventListener('keydown', onKey, true)
    layers.push(layer)
    await nextTick()
    const el = box.value
    if (!el) return
    const target = options.initial?.() ?? el.querySelector<HTMLElement>('[autofocus], [data-autofocus]') ?? focusables(el)[0] ?? el
    target.focus()
  })

  onBeforeUnmount(() => {
    const i = layers.indexOf(layer)
    if (i >= 0) layers.splice(i, 1)
    if (!layers.length) window.removeEventListener('keydown', onKey, true)
    if (opener && document.contains(opener)) opener.focus()
  })
}
