// Pages built apart from the shell (requests, hosts, reports, activity, settings, portal) keep
// their texts in files of their own, merged here.
import { requests, reports, activity } from './work'
import { settings, backupTexts, aboutTexts } from './settings'
import { portal } from './portal'
import { hostsPage } from './hosts'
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
  sso: ssoTexts,
  calendar: calendarTexts,
}
