// What the drawer's sections share: the meeting and its host, the zone, practice mode, the one
// action that may run at a time, the open move box and the requester-details form.
import { computed, inject, provide, reactive, ref, type ComputedRef, type InjectionKey, type Ref } from 'vue'
import type { Bootstrap, Host, Meeting } from '../../api/types'
import { saveMeetingInfo } from '../../api/meetings'
import { randomUuid } from '../../api/ids'
import { board, followUpRefreshes, refreshBootstrap } from '../../stores/board'
import { confirmAction, dialogs } from '../../stores/dialogs'
import { toast } from '../../stores/toasts'
import { texts } from '../../texts'
import { utf8Length } from '../../lib/bytes'
import type { Zone } from '../../time/zone'
import { useAction, type Action } from '../../composables/useAction'
import { docIndex, hostById, practice, zone } from '../../board/context'

export type DetailAction = 'info' | 'cancel' | 'start' | 'series' | 'move'

export interface InfoValues {
  division: string
  requester: string
  contact: string
  pic: string
  participants: number
}

export interface DetailContext {
  doc: ComputedRef<Bootstrap>
  meeting: ComputedRef<Meeting | undefined>
  host: ComputedRef<Host | undefined>
  zone: ComputedRef<Zone>
  practice: ComputedRef<boolean>
  /** Ended: executed to its end, or its end has passed. */
  ended: ComputedRef<boolean>
  action: Action<DetailAction>
  moveOpen: Ref<boolean>
  /** One idempotency key per opening of the drawer (and per meeting shown in it). */
  moveKey: Ref<string>
  info: { open: Ref<boolean>; values: InfoValues; error: Ref<string> }
  openInfo: () => void
  saveInfo: (reviewed: boolean) => Promise<void>
  cancelAfterAsking: (question: Question, as: 'cancel' | 'series', call: () => Promise<unknown>, done: DoneTexts) => Promise<void>
}

/** What the confirmation asks. */
export interface Question {
  title: string
  body: string
  action: string
}

/** What the toast says once it is done, in practice and in live mode. */
export interface DoneTexts {
  practice: string
  live: string
}

const key: InjectionKey<DetailContext> = Symbol('meeting detail')

const t = texts.detail

/** The first problem of the requester-details form, mirroring the server's limits. */
export function infoProblem(v: InfoValues): string {
  const b = texts.booking
  const f = t.infoFields
  if (!v.division.trim()) return b.invalid.required(f.division)
  if (!v.requester.trim()) return b.invalid.required(f.requester)
  if (!v.pic.trim()) return b.invalid.required(f.pic)
  const limits: [string, string, number][] = [
    [v.division, f.division, 100],
    [v.requester, f.requester, 100],
    [v.pic, f.pic, 100],
    [v.contact, f.contact, 200],
  ]
  for (const [value, label, max] of limits) if (utf8Length(value) > max) return b.invalid.tooLong(label, max)
  if (!Number.isInteger(v.participants) || v.participants < 1) return b.invalid.participants
  return ''
}

export function provideDetail(): DetailContext {
  const doc = computed(() => board.data!)
  const meeting = computed(() => docIndex.value?.byId.get(dialogs.detail))
  const host = computed(() => (meeting.value ? hostById.value.get(meeting.value.host_id) : undefined))
  const ended = computed(() => !!meeting.value && (meeting.value.execution === 'ended' || meeting.value.end_at <= board.now))
  const action = useAction<DetailAction>()
  const moveOpen = ref(false)
  const moveKey = ref(randomUuid())
  const info = { open: ref(false), values: reactive<InfoValues>({ division: '', requester: '', contact: '', pic: '', participants: 1 }), error: ref('') }

  function openInfo() {
    const m = meeting.value
    if (!m) return
    // The placeholders the server fills in for unknown values start as empty fields.
    const clean = (v: string) => (t.placeholders.includes(v) ? '' : v)
    Object.assign(info.values, {
      division: clean(m.division),
      requester: clean(m.requester),
      contact: m.contact,
      pic: clean(m.pic),
      participants: m.participants,
    })
    info.error.value = ''
    info.open.value = true
  }

  /** Saves the open form's values, or the stored ones when only marking the meeting reviewed. */
  async function saveInfo(reviewed: boolean) {
    const m = meeting.value
    if (!m) return
    const formOpen = info.open.value
    const values = formOpen ? { ...info.values } : { division: m.division, requester: m.requester, contact: m.contact, pic: m.pic, participants: m.participants }
    if (formOpen) {
      info.error.value = infoProblem(values)
      if (info.error.value) return
    }
    const saved = await action.run(
      async () => {
        await saveMeetingInfo(m.id, { ...values, reviewed })
        await refreshBootstrap()
        toast(reviewed ? t.markedReviewed : t.infoSaved, 'success')
      },
      { as: 'info', report: formOpen ? 'inline' : 'toast' },
    )
    if (saved) info.open.value = false
    else if (formOpen) info.error.value = action.error.value
  }

  /** Asks first, then cancels through `call`, reloads the board and says so; a failure goes to a toast. */
  async function cancelAfterAsking(question: Question, as: 'cancel' | 'series', call: () => Promise<unknown>, done: DoneTexts) {
    if (!(await confirmAction(question))) return
    await action.run(
      async () => {
        await call()
        await refreshBootstrap()
        followUpRefreshes()
        toast(practice.value ? done.practice : done.live, 'success')
      },
      { as, report: 'toast' },
    )
  }

  const ctx: DetailContext = { doc, meeting, host, zone, practice, ended, action, moveOpen, moveKey, info, openInfo, saveInfo, cancelAfterAsking }
  provide(key, ctx)
  return ctx
}

export function useDetail(): DetailContext {
  const ctx = inject(key)
  if (!ctx) throw new Error('meeting detail section outside the drawer')
  return ctx
}
