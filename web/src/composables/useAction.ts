// One action of a page or dialog: busy while it runs (a second start is ignored), its failure
// as a text in place or as an error toast, and which of several actions is running.
import { computed, ref, type Ref } from 'vue'
import { errorText, type BrowserTexts } from '../api/client'
import { toast } from '../stores/toasts'

export interface ActionOptions<K extends string> {
  /** Names the action, for pages that mark one button among several that share the busy state. */
  as?: K
  /** Where a failure goes: the action's `error` (the default) or an error toast. */
  report?: 'inline' | 'toast'
  /** This action's texts for what the browser refuses or lacks. */
  browser?: BrowserTexts
}

export function useAction<K extends string = 'run'>() {
  const running = ref('') as Ref<K | ''>
  const busy = computed(() => running.value !== '')
  const error = ref('')

  /** Runs `work` unless an action runs already; true when it finished without failing. */
  async function run(work: () => Promise<unknown>, options: ActionOptions<K> = {}): Promise<boolean> {
    if (running.value) return false
    running.value = options.as ?? ('run' as K)
    error.value = ''
    try {
      await work()
      return true
    } catch (e) {
      const text = errorText(e, options.browser)
      if (options.report === 'toast') toast(text, 'error')
      else error.value = text
      return false
    } finally {
      running.value = ''
    }
  }

  return { busy, running, error, run }
}

export type Action<K extends string = 'run'> = ReturnType<typeof useAction<K>>
