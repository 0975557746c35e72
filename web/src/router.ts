// The client router. Its pages belong to the staff shell, which adds them when it loads
// (staff-routes.ts): the sign-in screen and the portal enter none.
import { createRouter, createWebHistory } from 'vue-router'
import { texts } from './texts'
import { session, loadAuthState, isStaff } from './stores/session'

declare module 'vue-router' {
  interface RouteMeta {
    title?: string
    admin?: boolean
  }
}

export const router = createRouter({
  history: createWebHistory(),
  routes: [],
})

// For anyone but staff (the sign-in screen, the portal) no page is entered, so that none is
// loaded; the staff shell enters the address once it is shown.
router.beforeEach(async (to) => {
  if (!session.checked) await loadAuthState()
  if (!isStaff()) return false
  if (to.meta.admin && session.user?.role !== 'admin') return { path: '/settings/notifications' }
  return true
})

/** Enters the address the browser shows, unless a page is entered already. */
export function enterCurrentAddress(): void {
  if (!router.currentRoute.value.matched.length) void router.replace(router.options.history.location)
}

/** "{title} — Tavro Meeting", keeping the simulator prefix. */
export function pageTitle(title: string | undefined, simulated: boolean): string {
  return `${simulated ? texts.common.simulatedPrefix : ''}${title ?? texts.shell.titles.calendar}${texts.common.titleSuffix}`
}
