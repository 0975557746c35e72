// The booking dialog's form as its sections share it: the intent and what it allows, the fields,
// the times, the repetition, the idempotency key and the checks of the times.
import { computed, inject, provide, reactive, ref, watch, type ComputedRef, type InjectionKey, type Ref } from 'vue'
import type { Bootstrap, MeetingInput } from '../../api/types'
import { randomUuid } from '../../api/ids'
import { board } from '../../stores/board'
import type { BookingIntent } from '../../stores/dialogs'
import { texts } from '../../texts'
import { duration } from '../../time/format'
import { dateKey, dayAndLongDate, hhmm, toUnix, weekday, type Zone } from '../../time/zone'
import { practice, zone } from '../../board/context'
import { firstRepeat, firstValues, intentKind, type IntentKind } from '../../booking/form'
import { checkText, type RepeatForm } from '../../booking/rules'

export interface BookingContext {
  intent: BookingIntent
  kind: IntentKind
  /** Approving or recording a request. */
  isRequest: boolean
  approving: boolean
  changing: boolean
  newBooking: boolean
  /** Repetition is shown for a new booking, and read-only for a request that carries one. */
  repeatShown: boolean
  doc: ComputedRef<Bootstrap>
  zone: ComputedRef<Zone>
  practice: ComputedRef<boolean>
  form: MeetingInput
  date: Ref<string>
  startTime: Ref<string>
  endTime: Ref<string>
  repeat: RepeatForm
  startAt: ComputedRef<number | null>
  endAt: ComputedRef<number | null>
  lengthMin: ComputedRef<number>
  startWeekday: ComputedRef<number>
  /** The first problem with the times and the repetition, or ''. */
  check: ComputedRef<string>
  hint: ComputedRef<string>
  key: Ref<string>
  /** Sets the start and keeps the length, when it was positive. */
  setStart: (time: string) => void
  setLength: (minutes: number) => void
}

const ctxKey: InjectionKey<BookingContext> = Symbol('booking form')

export function provideBooking(intent: BookingIntent): BookingContext {
  const kind = intentKind(intent)
  const approving = kind === 'request'
  const changing = kind === 'meeting'
  const newBooking = !changing && !approving && kind !== 'requestOnly'
  const doc = computed(() => board.data!)

  const first = firstValues(intent, board.now)
  const form = reactive<MeetingInput>({ ...first, custom_passcode: first.custom_passcode ?? '' })
  const date = ref(dateKey(first.start_at, zone.value))
  const startTime = ref(hhmm(first.start_at, zone.value))
  const endTime = ref(hhmm(first.end_at, zone.value))
  const repeat = reactive(firstRepeat(intent))
  const repeatShown = newBooking || (approving && !!intent.request?.recurrence)

  const startAt = computed(() => toUnix(date.value, startTime.value, zone.value))
  const endAt = computed(() => toUnix(date.value, endTime.value, zone.value))
  const lengthMin = computed(() => (startAt.value !== null && endAt.value !== null ? (endAt.value - startAt.value) / 60 : 0))
  const startWeekday = computed(() => weekday(date.value))
  const check = computed(() =>
    checkText({
      start: startAt.value,
      end: endAt.value,
      now: board.now,
      repeat: repeatShown ? repeat : null,
      policy: doc.value.policy,
      org: doc.value.org,
      zone: zone.value,
      startDate: date.value,
    }),
  )
  const hint = computed(() => {
    if (check.value || startAt.value === null) return ''
    const p = doc.value.policy
    return texts.booking.hint(dayAndLongDate(date.value), duration(lengthMin.value), p.before_minutes, p.after_minutes)
  })

  // Any change of what would be sent makes a new idempotency key; an unchanged form resends the
  // same one, so a repeated click cannot book twice.
  const key = ref(randomUuid())
  watch([() => ({ ...form }), date, startTime, endTime, () => ({ ...repeat, weekdays: [...repeat.weekdays] })], () => (key.value = randomUuid()), {
    deep: true,
  })

  function setStart(time: string) {
    const before = lengthMin.value
    startTime.value = time
    const s = toUnix(date.value, time, zone.value)
    if (before > 0 && s !== null) endTime.value = hhmm(s + before * 60, zone.value)
  }
  function setLength(minutes: number) {
    if (startAt.value !== null) endTime.value = hhmm(startAt.value + minutes * 60, zone.value)
  }

  watch(
    () => form.start_method,
    (m) => {
      if (m === 'before_host') form.waiting_room = false
    },
    { immediate: true },
  )

  const ctx: BookingContext = {
    intent,
    kind,
    isRequest: kind === 'request' || kind === 'requestOnly',
    approving,
    changing,
    newBooking,
    repeatShown,
    doc,
    zone,
    practice,
    form,
    date,
    startTime,
    endTime,
    repeat,
    startAt,
    endAt,
    lengthMin,
    startWeekday,
    check,
    hint,
    key,
    setStart,
    setLength,
  }
  provide(ctxKey, ctx)
  return ctx
}

export function useBooking(): BookingContext {
  const ctx = inject(ctxKey)
  if (!ctx) throw new Error('booking section outside the dialog')
  return ctx
}
