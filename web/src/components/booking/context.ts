// The booking dialog's form as its sections share it: the intent and what it allows, the fields,
// the times, the repetition, the idempotency key and the checks of the times.
import { computed, inject, provide, reactive, ref, watch, type ComputedRef, type InjectionKey, type Ref } from 'vue'
import type { Bootstrap, MeetingInput } from '../../api/types'
import { randomUuid } from '../../api/ids'
import { board } from '../../stores/board'
import type { BookingIntent } from '../../stores/dialogs'
import { texts } from '../../texts'
import { duration } from '../../time/format'
import { dayAndLongDate, weekday, type Zone } from '../../time/zone'
import { moveStart, nextDayShown, spanFields, spanTimes, typeEnd, withLength, type SpanFields } from '../../time/span'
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
  /** The end falls on the day after the date. */
  nextDay: Ref<boolean>
  /** The next-day mark is offered: it is set, or the end's time does not follow the start's. */
  nextDayOffered: ComputedRef<boolean>
  repeat: RepeatForm
  startAt: ComputedRef<number | null>
  endAt: ComputedRef<number | null>
  lengthMin: ComputedRef<number>
  startWeekday: ComputedRef<number>
  /** The first problem with the times and the repetition, or ''. */
  check: ComputedRef<string>
  /** Saves refused for the check: each one has the check shown and said again where it stands. */
  checkRefusals: Ref<number>
  hint: ComputedRef<string>
  key: Ref<string>
  /** Sets the start and keeps the length, when it was positive. */
  setStart: (time: string) => void
  setEnd: (time: string) => void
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
  const span0 = spanFields(first.start_at, first.end_at, zone.value)
  const date = ref(span0.date)
  const startTime = ref(span0.start)
  const endTime = ref(span0.end)
  const nextDay = ref(span0.nextDay)
  const span = (): SpanFields => ({ date: date.value, start: startTime.value, end: endTime.value, nextDay: nextDay.value })
  function putSpan(f: SpanFields) {
    date.value = f.date
    startTime.value = f.start
    endTime.value = f.end
    nextDay.value = f.nextDay
  }
  const repeat = reactive(firstRepeat(intent))
  const repeatShown = newBooking || (approving && !!intent.request?.recurrence)

  const times = computed(() => spanTimes(span(), zone.value))
  const startAt = computed(() => times.value.start)
  const endAt = computed(() => times.value.end)
  const nextDayOffered = computed(() => nextDayShown(span()))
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
  const checkRefusals = ref(0)
  const hint = computed(() => {
    if (check.value || startAt.value === null) return ''
    const p = doc.value.policy
    return texts.booking.hint(dayAndLongDate(date.value), duration(lengthMin.value), p.before_minutes, p.after_minutes)
  })

  // Any change of what would be sent makes a new idempotency key; an unchanged form resends the
  // same one, so a repeated click cannot book twice.
  const key = ref(randomUuid())
  watch([() => ({ ...form }), date, startTime, endTime, nextDay, () => ({ ...repeat, weekdays: [...repeat.weekdays] })], () => (key.value = randomUuid()), {
    deep: true,
  })

  function setStart(time: string) {
    putSpan(moveStart(span(), time, zone.value))
  }
  function setEnd(time: string) {
    putSpan(typeEnd(span(), time))
  }
  function setLength(minutes: number) {
    putSpan(withLength(span(), minutes, zone.value))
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
    nextDay,
    nextDayOffered,
    repeat,
    startAt,
    endAt,
    lengthMin,
    startWeekday,
    check,
    checkRefusals,
    hint,
    key,
    setStart,
    setEnd,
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
