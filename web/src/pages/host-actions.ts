// The Zoom accounts page's actions: one at a time across the page, each refreshing the document
// (also after a failure, which may have changed it) and ending in a toast.
import { refreshBootstrap } from '../stores/board'
import { toast } from '../stores/toasts'
import { useAction } from '../composables/useAction'

const action = useAction()
export const hostsBusy = action.busy

/** Runs a page action; its answer picks the success toast, or it throws to fail. */
export function runHostAction<T>(call: () => Promise<T>, done: (answer: T) => string): Promise<boolean> {
  return action.run(
    async () => {
      let answer: T
      try {
        answer = await call()
      } finally {
        await refreshBootstrap()
      }
      toast(done(answer), 'success')
    },
    { report: 'toast' },
  )
}
