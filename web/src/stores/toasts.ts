// The toast stack: at most three, the oldest pushed out by a fourth.
import { reactive } from 'vue'

export type ToastKind = 'success' | 'error' | 'info'
export interface Toast {
  id: number
  text: string
  kind: ToastKind
}

export const kMaxToasts = 3
export const kErrorToastMs = 8000
export const kToastMs = 4500

export const toasts = reactive({ list: [] as Toast[] })
let nextId = 1
const timers = new Map<number, ReturnType<typeof setTimeout>>()

export function dismissToast(id: number): void {
  const i = toasts.list.findIndex((t) => t.id === id)
  if (i >= 0) toasts.list.splice(i, 1)
  const timer = timers.get(id)
  if (timer) clearTimeout(timer)
  timers.delete(id)
}

export function toast(text: string, kind: ToastKind = 'success'): void {
  const id = nextId++
  toasts.list.push({ id, text, kind })
  while (toasts.list.length > kMaxToasts) dismissToast(toasts.list[0].id)
  timers.set(id, setTimeout(() => dismissToast(id), kind === 'error' ? kErrorToastMs : kToastMs))
}
