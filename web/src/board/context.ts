// What the board's views share: the zone, today, the shown hosts and meetings.
import { computed, ref, watch } from 'vue'
import type { Host, Meeting } from '../api/types'
import { board } from '../stores/board'
import { dateKey, zoneOf } from '../time/zone'
import { sortHosts } from '../format/badges'
import { matchesSearch, readHiddenHosts } from './layout'

const kHiddenKey = 'tavro.hidden-hosts'

function loadHidden(): string[] {
  try {
    return readHiddenHosts(localStorage.getItem(kHiddenKey))
  } catch {
    return []
  }
}

export const hiddenHosts = ref<string[]>(loadHidden())
watch(
  hiddenHosts,
  (ids) => {
    try {
      localStorage.setItem(kHiddenKey, JSON.stringify(ids))
    } catch {
      // A browser that refuses storage only forgets the choice.
    }
  },
  { deep: true },
)

export const search = ref('')

export const zone = computed(() => zoneOf(board.data?.org?.timezone))
export const todayKey = computed(() => dateKey(board.now, zone.value))
export const allHosts = computed<Host[]>(() => sortHosts(board.data?.hosts ?? []))
export const shownHosts = computed(() => allHosts.value.filter((h) => !hiddenHosts.value.includes(h.id)))
export const hostById = computed(() => new Map((board.data?.hosts ?? []).map((h) => [h.id, h])))

/** Meetings on the board: not cancelled or failed, host shown, matching the search; by start. */
export const shownMeetings = computed<Meeting[]>(() => {
  const hidden = new Set(hiddenHosts.value)
  return (board.data?.meetings ?? [])
    .filter((m) => m.status !== 'cancelled' && m.status !== 'failed')
    .filter((m) => !hidden.has(m.host_id))
    .filter((m) => matchesSearch(m, search.value))
    .sort((a, b) => a.start_at - b.start_at)
})

export function toggleHost(id: string): void {
  const i = hiddenHosts.value.indexOf(id)
  if (i >= 0) hiddenHosts.value.splice(i, 1)
  else hiddenHosts.value.push(id)
}
