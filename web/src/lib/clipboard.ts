import { texts } from '../texts'
import { toast } from '../stores/toasts'

export async function copyText(text: string, done: string = texts.common.copied): Promise<void> {
  try {
    if (!navigator.clipboard) throw new Error('no clipboard')
    await navigator.clipboard.writeText(text)
    toast(done, 'success')
  } catch {
    toast(texts.common.clipboardMissing, 'error')
  }
}
