// The Zoom accounts page's actions: one at a time, each refreshing the document and ending in a
// toast.
import { ref } from 'vue'
import { errorText } from '../api/client'
import { refreshBootstrap } from '../stores/board'
import { toast } from '../stores/toasts'

export const hostsBusy = ref(false)

/** Runs a page action; its answer picks the success toast, or throws to fail. */
export async function runHostAction<T>(call: () => Promise<T>, done: (answer: T) => string): Promise<boolean> {
  if (hostsBusy.value) return false
  hostsBusy.value = true
  try {
    const answer = await call()
    await refreshBootstrap()
    toast(done(answer), 'success')
    return true
  } catch (e) {
    await refreshBootstrap()
    toast(errorText(e), 'error')
    return false
  } finally {
    hostsBusy.value = false
  }
}
