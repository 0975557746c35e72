// Texts shared by every page: API failures, status words, badges, roles, formats.

export const api = {
  unreachable: 'Server Tavro Meeting tidak dapat dihubungi',
  failed: (status: number) => `Permintaan gagal (${status})`,
  generic: 'Terjadi kesalahan',
}

/** What the browser refuses or lacks, in place of its own English messages. */
export const browser = {
  denied: 'Browser menolak izin untuk tindakan ini. Izinkan untuk situs ini di pengaturan browser, lalu coba lagi.',
  unsupported: 'Browser ini belum mendukung fitur ini. Gunakan Chrome, Edge, atau Firefox versi terbaru.',
  offline: 'Perangkat ini sedang offline. Periksa koneksi jaringan, lalu coba lagi.',
}

export const common = {
  appName: 'Tavro Meeting',
  titleSuffix: ' — Tavro Meeting',
  simulatedPrefix: '[Simulasi] ',
  copied: 'Disalin',
  clipboardMissing: 'Clipboard tidak tersedia di browser ini',
  back: 'Kembali',
  cancel: 'Batal',
  close: 'Tutup',
  save: 'Simpan',
  loadingApp: 'Memuat Tavro Meeting…',
  notFilled: 'Belum diisi',
  required: 'Wajib diisi',
  tooLong: (max: number) => `Maksimal ${max} byte`,
}

export const roles: Record<string, string> = {
  admin: 'Administrator',
  operator: 'Operator',
  requester: 'Pemohon',
}

export const statusWords: Record<string, string> = {
  confirmed: 'Terjadwal',
  pending: 'Sedang dibuat di Zoom',
  updating: 'Perubahan diproses',
  cancelling: 'Pembatalan diproses',
  cancelled: 'Dibatalkan',
  failed: 'Gagal dibuat',
  queued: 'Mengantre',
  processing: 'Diproses',
  uncertain: 'Perlu verifikasi',
  succeeded: 'Berhasil',
  submitted: 'Menunggu',
  approved: 'Disetujui',
  rejected: 'Ditolak',
  withdrawn: 'Ditarik pemohon',
  dismissed: 'Ditandai selesai',
  superseded: 'Digantikan',
  live: 'Berlangsung',
  ended: 'Selesai',
  unknown: 'Belum diketahui',
}

export const actionWords: Record<string, string> = {
  create: 'Membuat meeting di Zoom',
  create_series: 'Membuat seri meeting di Zoom',
  update: 'Mengubah jadwal di Zoom',
  cancel: 'Membatalkan meeting di Zoom',
  cancel_series: 'Membatalkan seri meeting di Zoom',
  sync: 'Sinkronisasi semua akun',
}

export const badges = {
  live: 'Berlangsung',
  ended: 'Selesai',
  review: 'Perlu ditinjau',
  past: 'Jadwal lewat',
  startNow: 'Waktunya mulai',
  scheduled: 'Terjadwal',
  hostDisabled: 'Tidak menerima pemesanan',
  hostSyncFailed: 'Sinkron gagal',
  hostReview: 'Perlu ditinjau',
  hostWaiting: 'Menunggu sinkron',
  hostReady: 'Siap',
}

export const startMethods: Record<string, string> = {
  it: 'IT Support memulai',
  alternative: 'Alternative host',
  before_host: 'Peserta boleh masuk lebih dulu',
}

export const suggestedDivisions = [
  'Teknologi Informasi',
  'Human Resources',
  'Finance',
  'Operasional',
  'Sekretariat',
  'Legal',
  'Procurement',
  'Marketing',
]

export const invitation = {
  join: 'Gabung Zoom Meeting',
  meetingId: (id: string) => `Meeting ID: ${id}`,
  passcode: (p: string) => `Passcode: ${p}`,
  practice: '(Mode latihan — belum ada link Zoom asli)',
  pic: (p: string) => `PIC: ${p}`,
}
