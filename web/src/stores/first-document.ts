// The first document of a shell is asked for as soon as the session says which shell shows, so
// that it comes beside the shell's chunks rather than after them: the staff's bootstrap document,
// the requester's portal state.
import { portalState } from '../api/portal'
import type { PortalState } from '../api/types'
import { refreshBootstrap } from './board'

let portal: Promise<PortalState> | null = null

export function startFirstDocument(face: 'staff' | 'portal'): void {
  if (face === 'staff') {
    void refreshBootstrap()
    return
  }
  if (portal) return
  portal = portalState()
  // The portal page reads the failure; until it does, the failure is not left unhandled.
  portal.catch(() => {})
}

/** The portal's state: the read started early, once; a fresh read after that. */
export function takePortalState(): Promise<PortalState> {
  const early = portal
  portal = null
  return early ?? portalState()
}
