// The host list of the booking dialog: checked when the dialog opens and 350 ms after the last
// change of the times, the participants or the repetition, and again once the document shows
// that a sync has finished or the hosts changed (a host added a moment ago is only bookable
// after its first sync), or once a read of the document sent after a failed check is answered.
// Answers of older checks are dropped.
import { computed, onBeforeUnmount, ref, watch } from 'vue'
import type { AvailabilityEntry } from '../../api/types'
import { availability, previewSeries } from '../../api/meetings'
import { isOutage } from '../../api/client'
import { board } from '../../stores/board'
import { texts } from '../../texts'
import { recurrenceOf } from '../../booking/form'
import type { BookingContext } from './context'

export const kCheckDelayMs = 350

/** What in the document changes a host's availability: its state, and a sync in progress. */
export function hostsSignature(doc: { syncing: boolean; hosts: { id: string; enabled: boolean; health: string; last_sync: number }[] } | null): string {
  if (!doc || doc.syncing) return ''
  return doc.hosts.map((h) => `${h.id}:${h.enabled ? 1 : 0}:${h.health}:${h.last_sync}`).join('|')
}

/** What the dialog hears of the checks: a failed one, and an answer. */
export interface CheckEvents {
  failed: (e: unknown) => void
  answered: () => void
}

export function useAvailability(ctx: BookingContext, events: CheckEvents) {
  const t = texts.booking
  const entries = ref<AvailabilityEntry[]>([])
  const occurrences = ref<{ start_at: number; end_at: number }[] | null>(null)
  const checking = ref(false)
  const checkedOnce = ref(false)
  const preferredNote = ref('')
  let pickedByHand = false
  // The last check found no answer (no connection, a server failure): the list is empty for want
  // of an answer, not of hosts. When it failed (milliseconds since the epoch).
  const failed = ref(false)
  let failedAt = 0
  let runNumber = 0
  let timer: ReturnType<typeof setTimeout> | undefined
  const { intent, form, repeat } = ctx
  const preferred = intent.host_id || intent.meeting?.host_id || intent.template?.host_id || intent.request?.data.host_id || ''

  function chooseHost(list: AvailabilityEntry[]) {
    preferredNote.value = ''
    if (ctx.changing) return
    const pref = list.find((e) => e.host.id === preferred)
    const picked = list.find((e) => e.host.id === form.host_id)
    if (pref?.available && !pickedByHand) form.host_id = pref.host.id
    else if (pickedByHand && picked?.available) form.host_id = picked.host.id
    else form.host_id = list.find((e) => e.available)?.host.id ?? ''
    if (pref && !pref.available) preferredNote.value = t.preferredUnavailable(pref.host.name, pref.reason.toLowerCase())
  }

  async function runCheck() {
    const n = ++runNumber
    const start = ctx.startAt.value
    const end = ctx.endAt.value
    if (ctx.kind === 'requestOnly' || ctx.check.value || form.participants < 1 || start === null || end === null) {
      entries.value = []
      occurrences.value = null
      checking.value = false
      failed.value = false
      return
    }
    checking.value = true
    try {
      let list: AvailabilityEntry[]
      let occ: { start_at: number; end_at: number }[] | null = null
      const rule = ctx.repeatShown ? recurrenceOf(repeat) : null
      if (rule) {
        const answer = await previewSeries({ start_at: start, end_at: end, participants: form.participants, recurrence: rule })
        list = answer.hosts.map((e) => ({ ...e, booked_minutes: 0 }))
        occ = answer.occurrences
      } else {
        list = await availability({ start_at: start, end_at: end, participants: form.participants, exclude: ctx.changing ? intent.meeting?.id : undefined })
      }
      if (n !== runNumber) return
      failed.value = false
      if (ctx.changing) list = list.filter((e) => e.host.id === intent.meeting!.host_id)
      entries.value = list
      occurrences.value = occ
      chooseHost(list)
      events.answered()
    } catch (e) {
      if (n !== runNumber) return
      failed.value = isOutage(e)
      failedAt = Date.now()
      entries.value = []
      occurrences.value = null
      events.failed(e)
    } finally {
      if (n === runNumber) {
        checking.value = false
        checkedOnce.value = true
      }
    }
  }

  function scheduleCheck() {
    clearTimeout(timer)
    checking.value = ctx.kind !== 'requestOnly' && !ctx.check.value
    timer = setTimeout(() => void runCheck(), kCheckDelayMs)
  }

  watch([ctx.date, ctx.startTime, ctx.endTime, ctx.nextDay, () => form.participants, () => JSON.stringify(repeat)], scheduleCheck)
  // A finished sync shows in the document as new host states; the list is read again then.
  const signature = computed(() => hostsSignature(board.data))
  watch(signature, (now, before) => {
    if (now && now !== before) scheduleCheck()
  })
  watch(
    () => board.answered,
    (sent) => {
      if (failed.value && sent >= failedAt) scheduleCheck()
    },
  )
  void runCheck()
  onBeforeUnmount(() => clearTimeout(timer))

  function pick(id: string) {
    if (ctx.changing) return
    pickedByHand = true
    form.host_id = id
  }

  const availableCount = computed(() => entries.value.filter((e) => e.available).length)
  const firstAvailable = computed(() => entries.value.find((e) => e.available)?.host.id ?? '')

  return { entries, occurrences, checking, checkedOnce, failed, preferredNote, availableCount, firstAvailable, runCheck, pick }
}

export type Availability = ReturnType<typeof useAvailability>
