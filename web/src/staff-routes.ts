// The staff shell's pages. The board, the first page of nearly every visit, comes with the shell;
// every other page is a chunk of its own, loaded when it is entered. Since the pages are asked
// for from the shell's chunk, what they share with the shell stays in that chunk rather than in
// a score of small ones that the first screen would wait on.
import type { RouteRecordRaw } from 'vue-router'
import { router } from './router'
import { texts } from './texts'
import CalendarView from './views/CalendarView.vue'

const t = texts.shell.titles

export const staffRoutes: RouteRecordRaw[] = [
  { path: '/', name: 'calendar', component: CalendarView, meta: { title: t.calendar } },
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

/** Gives the router the staff pages, once. */
export function addStaffRoutes(): void {
  if (router.hasRoute('calendar')) return
  for (const route of staffRoutes) router.addRoute(route)
}
