// The client routes. Every page comes as its own chunk, loaded once the staff shell shows it.
import { createRouter, createWebHistory, type RouteRecordRaw } from 'vue-router'
import { texts } from './texts'
import { session, loadAuthState, isStaff } from './stores/session'

declare module 'vue-router' {
  interface RouteMeta {
    title?: string
    admin?: boolean
  }
}

const t = texts.shell.titles

export const routes: RouteRecordRaw[] = [
  { path: '/', name: 'calendar', component: () => import('./views/CalendarView.vue'), meta: { title: t.calendar } },
  { path: '/requests', name: 'requests', component: () => import('./views/RequestsView.vue'), meta: { title: t.requests } },
  { path: '/hosts', name: 'hosts', component: () => import('./views/HostsView.vue'), meta: { title: t.hosts } },
  { path: '/reports', name: 'reports', component: () => import('./views/ReportsView.vue'), meta: { title: t.reports } },
  { path: '/activity', name: 'activity', component: () => import('./views/ActivityView.vue'), meta: { title: t.activity } },
  { path: '/settings', name: 'settings', component: () => import('./views/settings/SettingsView.vue'), meta: { title: t.settings, admin: true } },
  { path: '/settings/users', name: 'settings-users', component: () => import('./views/settings/UsersSettings.vue'), meta: { title: t.users, admin: true } },
  { path: '/settings/sso', name: 'settings-sso', component: () => import('./views/settings/SsoSettings.vue'), meta: { title: t.sso, admin: true } },
  { path: '/settings/email', name: 'settings-email', component: () => import('./views/settings/MailSettings.vue'), meta: { title: t.email, admin: true } },
  { path: '/settings/calendar', name: 'settings-calendar', component: () => import('./views/settings/CalendarSettings.vue'), meta: { title: t.calendarSettings } },
  { path: '/settings/backup', name: 'settings-backup', component: () => import('./views/settings/BackupSettings.vue'), meta: { title: t.backup, admin: true } },
  { path: '/settings/about', name: 'settings-about', component: () => import('./views/settings/AboutSettings.vue'), meta: { title: t.about } },
  { path: '/settings/notifications', name: 'settings-notifications', component: () => import('./views/settings/NotificationSettings.vue'), meta: { title: t.notifications } },
  { path: '/settings/api', name: 'settings-api', component: () => import('./views/settings/ApiTokens.vue'), meta: { title: t.api, admin: true } },
  { path: '/:rest(.*)*', redirect: '/' },
]

export const router = createRouter({
  history: createWebHistory(),
  routes,
})

// The pages belong to the staff shell. For anyone else (the sign-in screen, the portal) no page
// is entered, so that none is loaded; the staff shell enters the address once it is shown.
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
  return `${simulated ? texts.common.simulatedPrefix : ''}${title ?? t.calendar}${texts.common.titleSuffix}`
}
