// Pages built apart from the shell (requests, hosts, reports, activity, settings, portal) keep
// their texts in files of their own, merged here.
import { requests, reports, activity } from './work'
import { settings, backupTexts, aboutTexts } from './settings'
import { portal } from './portal'
import { hostsPage, webhookTexts, chipTexts, wizardTexts } from './hosts'
import { mailTexts, notificationTexts } from './notify'
import { ssoTexts, calendarTexts } from './sso'

export const pages = {
  placeholder: 'Halaman ini sedang disiapkan.',
  requests,
  reports,
  activity,
  settings,
  backup: backupTexts,
  about: aboutTexts,
  portal,
  hosts: hostsPage,
  webhook: webhookTexts,
  chips: chipTexts,
  wizard: wizardTexts,
  mail: mailTexts,
  notifications: notificationTexts,
  sso: ssoTexts,
  calendar: calendarTexts,
}
