// Every Indonesian text of the web UI. One section per concern, each in its own file; a page
// adds its section here.
import { api, browser, common, roles, statusWords, actionWords, badges, startMethods, suggestedDivisions, invitation } from './common'
import { shell } from './shell'
import { board } from './board'
import { booking } from './booking'
import { detail } from './detail'
import { auth } from './auth'
import { pages } from './pages'
import { time } from './time'

export const texts = {
  api,
  browser,
  common,
  roles,
  statusWords,
  actionWords,
  badges,
  startMethods,
  suggestedDivisions,
  invitation,
  shell,
  board,
  booking,
  detail,
  auth,
  pages,
  time,
}
