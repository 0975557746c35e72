// What the board's views share: the zone, today, the shown hosts and meetings.
import { computed, ref, watch } from 'vue'
import type { Host, Meeting } from '../api/types'
import { board } from '../stores/board'
import { dateKey, zoneOf } from '../time/zone'
import { sortHosts } from '../format/badges'
import { matchesSearch, readHiddenHosts } from './layout'
import { indexOf, meetingsOnDay, type DocIndex } from './index'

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
/** The organisation runs on practice data. */
export const practice = computed(() => board.data?.mode === 'demo')
export const todayKey = computed(() => dateKey(board.now, zone.value))
export const allHosts = computed<Host[]>(() => sortHosts(board.data?.hosts ?? []))
export const shownHosts = computed(() => allHosts.value.filter((h) => !hiddenHosts.value.includes(h.id)))
export const hostById = computed(() => new Map((board.data?.hosts ?? []).map((h) => [h.id, h])))

/** The document's meetings by id, day, series and start; built once per document. */
export const docIndex = computed<DocIndex | null>(() => (board.data ? indexOf(board.data) : null))

/**
 * Meetings of a day on the board: not cancelled or failed, host not hidden, matching the search;
 * by start. Only that day's meetings are looked at.
 */
export function shownOnDay(key: string): Meeting[] {
  const index = docIndex.value
  if (!index) return []
  const hidden = hiddenHosts.value
  const q = search.value
  return meetingsOnDay(index, key).filter((m) => !hidden.includes(m.host_id) && matchesSearch(m, q))
}

export function toggleHost(id: string): void {
  const i = hiddenHosts.value.indexOf(id)
  if (i >= 0) hiddenHosts.value.splice(i, 1)
  else hiddenHosts.value.push(id)
}
