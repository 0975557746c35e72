// The client routes. Every page comes as its own chunk, loaded with the shell that shows it.
import { createRouter, createWebHistory, type RouteRecordRaw } from 'vue-router'
import { texts } from './texts'
import { session, loadAuthState } from './stores/session'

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

router.beforeEach(async (to) => {
  if (!to.meta.admin) return true
  if (!session.checked) await loadAuthState()
  if (session.user && session.user.role !== 'admin') return { path: '/settings/notifications' }
  return true
})

/** "{title} — Tavro Meeting", keeping the simulator prefix. */
export function pageTitle(title: string | undefined, simulated: boolean): string {
  return `${simulated ? texts.common.simulatedPrefix : ''}${title ?? t.calendar}${texts.common.titleSuffix}`
}
