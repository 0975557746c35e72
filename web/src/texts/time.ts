// How a meeting's time reads when it runs past midnight, wherever the pages write it.

export const time = {
  /** The booking dialog's and the portal form's next-day mark, said of a time already set. */
  endsNextDay: (day: string) => `Selesai keesokan harinya (${day})`,
  endsOn: (day: string) => `Selesai ${day}`,
  /** After the start and the end where only the times fit; it wraps as one piece. */
  laterDays: (n: number) => `(+${n}\u00a0hari)`,
  /** The same where a few letters must do (a month's day cell). */
  laterDaysShort: (n: number) => `(+${n})`,
  /** A meeting on a day after the one it began: until when it runs. */
  until: (end: string) => `s.d.\u00a0${end}`,
  continued: 'lanjutan dari hari sebelumnya',
}
