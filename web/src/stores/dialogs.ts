// Which overlay is open: the booking dialog, the detail drawer, the connection wizard, the
// shortcuts and account dialogs, and a pending confirmation.
import { reactive } from 'vue'
import type { Meeting, MeetingRequest } from '../api/types'

/** What opens the booking dialog. */
export interface BookingIntent {
  meeting?: Meeting
  request?: MeetingRequest
  requestOnly?: boolean
  template?: Meeting
  host_id?: string
  start_at?: number
  end_at?: number
}

export interface ConnectIntent {
  connection_id?: string
  step?: string
}

export interface ConfirmRequest {
  title: string
  body: string
  action: string
  danger: boolean
  resolve: (yes: boolean) => void
}

export const dialogs = reactive({
  booking: null as BookingIntent | null,
  detail: '',
  connect: null as ConnectIntent | null,
  shortcuts: false,
  account: false,
  confirm: null as ConfirmRequest | null,
})

export function openBooking(intent: BookingIntent = {}): void {
  dialogs.booking = intent
}

export function openDetail(id: string): void {
  dialogs.detail = id
}

export function anyDialogOpen(): boolean {
  return !!(dialogs.booking || dialogs.detail || dialogs.connect || dialogs.shortcuts || dialogs.account || dialogs.confirm)
}

/** Asks the person; resolves true for the action, false for "Kembali" or Esc. */
export function confirmAction(options: { title: string; body: string; action: string; danger?: boolean }): Promise<boolean> {
  return new Promise((resolve) => {
    dialogs.confirm?.resolve(false)
    dialogs.confirm = { ...options, danger: options.danger ?? true, resolve }
  })
}

export function answerConfirm(yes: boolean): void {
  const pending = dialogs.confirm
  dialogs.confirm = null
  pending?.resolve(yes)
}
