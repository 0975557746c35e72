// The server's answers as the pages read them. Interfaces named for a stored record carry that
// record's field names; a test compares them with the server's record tables.

export type Role = 'admin' | 'operator' | 'requester'

/** The signed-in user as the sign-in state and the document name them. */
export interface User {
  id: string
  email: string
  name: string
  role: Role
}

export interface AuthState {
  setup_required: boolean
  user: User | null
  sso: { google: boolean; microsoft: boolean }
  org_name: string
  mode: 'live' | 'demo'
  version: string
  password_reset: boolean
}

export type StartMethod = 'it' | 'alternative' | 'before_host'
export type Recording = 'none' | 'local' | 'cloud'

export interface MeetingInput {
  topic: string
  division: string
  requester: string
  contact: string
  pic: string
  agenda: string
  host_id: string
  start_at: number
  end_at: number
  participants: number
  start_method: StartMethod
  waiting_room: boolean
  alternative_host: string
  recording: Recording
  mute_on_entry: boolean
  custom_passcode: string | null
}

export type MeetingStatus = 'pending' | 'confirmed' | 'updating' | 'cancelling' | 'cancelled' | 'failed'
export type Execution = 'scheduled' | 'live' | 'ended' | 'unknown'

export interface Meeting extends MeetingInput {
  id: string
  zoom_id: string | null
  join_url: string | null
  status: MeetingStatus
  execution: Execution
  source: 'app' | 'demo' | 'external'
  created_at: number
  updated_at: number
  revision: number
  actual_start: number | null
  actual_end: number | null
  needs_review: boolean
  passcode: string | null
  series_id: string | null
  occurrence_id: string | null
  replaces: string | null
  moved_to: string | null
}

export interface Host {
  id: string
  connection_id: string
  name: string
  email: string
  zoom_user_id: string
  capacity: number
  color: string
  enabled: boolean
  health: 'healthy' | 'unknown' | 'error'
  last_sync: number
  unresolved_schedule: boolean
}

/** A Zoom connection as the document and the connection routes show it (never its secrets). */
export interface Connection {
  id: string
  name: string
  account_id: string
  client_id: string
  has_webhook_secret: boolean
  source: string
  status: string
  error: string
  last_checked: number
  users: number
  created_at: number
}

export interface Recurrence {
  kind: 'daily' | 'weekly' | 'monthly'
  interval: number
  weekdays: number[]
  count: number | null
  until: string | null
}

export type RequestStatus = 'submitted' | 'approved' | 'rejected' | 'withdrawn'

export interface MeetingRequest {
  id: string
  data: MeetingInput
  status: RequestStatus
  note: string
  created_at: number
  meeting_id: string | null
  owner_id: string | null
  recurrence: Recurrence | null
}

export type OperationStatus =
  | 'queued'
  | 'processing'
  | 'succeeded'
  | 'failed'
  | 'uncertain'
  | 'dismissed'
  | 'superseded'

export interface Operation {
  id: string
  action: string
  status: OperationStatus
  payload: { meeting_id?: string; meeting_ids?: string[]; [key: string]: unknown }
  created_at: number
  updated_at: number
  error: string
  attempts: number
  next_at: number
}

export interface AuditEntry {
  id: string
  at: number
  action: string
  detail: string
  actor: string
}

/** The document's short form of a meeting's attendance. */
export interface AttendanceSummary {
  meeting_id: string
  status: string
  unique: number
  total_minutes: number
  actual_start: number | null
  actual_end: number | null
}

export interface Participant {
  name: string
  email: string
  join: number
  leave: number
  minutes: number
}

/** A meeting's attendance as its own route answers it. */
export interface Attendance {
  meeting_id: string
  status: string
  error?: string
  unique?: number
  total_minutes?: number
  actual_start?: number | null
  actual_end?: number | null
  participants?: Participant[]
}

export interface Holiday {
  date: string
  name: string
}

export interface Org {
  name: string
  timezone: string
  work_start: string
  work_end: string
  work_days: number[]
  enforce_hours: boolean
  holidays: Holiday[]
}

export interface Policy {
  before_minutes: number
  after_minutes: number
  horizon_days: number
}

export interface UpdateStatus {
  checked_at: number
  newer: boolean
  latest: string | null
  notes?: string | null
  download_url?: string | null
  release_url?: string | null
  sha256?: string | null
  error?: string | null
}

export interface Bootstrap {
  mode: 'live' | 'demo'
  version: string
  server_time: number
  zoom_simulated: boolean
  host_actions: boolean
  /** How long after its last sync a host's schedule counts as read; follows the sync period. */
  host_fresh_seconds: number
  webhook_base: string
  syncing: boolean
  last_sync: { at: number; status?: string; error?: string } | null
  update: UpdateStatus | null
  hosts: Host[]
  connections: Connection[]
  meetings: Meeting[]
  requests: MeetingRequest[]
  operations: Operation[]
  audit: AuditEntry[]
  attendance: AttendanceSummary[]
  policy: Policy
  org: Org
  me?: User
}

export interface AvailabilityEntry {
  host: Host
  available: boolean
  reason: string
  booked_minutes: number
}

export interface SeriesPreview {
  occurrences: { start_at: number; end_at: number; [key: string]: unknown }[]
  hosts: AvailabilityEntry[]
}

/** What a booking write answers: the meeting to show afterwards, when there is one. */
export interface BookingAnswer {
  meeting_id?: string
}

export interface ZoomUser {
  id: string
  name: string
  email: string
  user_type: number
  host_id: string | null
}

/** An account as the user administration lists it. */
export interface ManagedUser {
  id: string
  email: string
  name: string
  role: Role
  active: boolean
  created_at: number
  last_login: number
  provider: string
  has_password: boolean
}

export interface ApiTokenView {
  id: string
  name: string
  prefix: string
  scopes: string[]
  created_at: number
  last_used_at: number
  expires_at: number | null
  revoked_at: number | null
  status: 'active' | 'revoked' | 'expired'
}

export interface SmtpView {
  enabled: boolean
  host: string
  port: number
  security: string
  username: string
  has_password: boolean
  from_email: string
  from_name: string
}

export interface OutboxEntry {
  id: string
  to: string[]
  subject: string
  status: string
  error: string
  created_at: number
  attempts: number
}

export interface SsoProviderView {
  enabled: boolean
  client_id: string
  tenant: string
  has_secret: boolean
}

export interface SsoView {
  google: SsoProviderView
  microsoft: SsoProviderView
  allowed_domains: string[]
  auto_create: boolean
  default_role: string
  redirect_uris: { google: string; microsoft: string }
}

export interface PushPrefs {
  soon_minutes: number
  live: boolean
  requests: boolean
  problems: boolean
}

export interface PushSubscriptionView {
  id: string
  prefs: PushPrefs
}

export type CalendarScope = 'all' | 'hosts'

export interface CalendarLink {
  id: string
  provider: string
  email: string
  scope: CalendarScope
  host_ids: string[]
  created_at: number
  last_sync: number
  error: string
}

export interface CalendarState {
  links: CalendarLink[]
  feed_url: string | null
  providers: { google: boolean; microsoft: boolean }
}

export interface AutoBackups {
  directory: string
  files: { name: string; size: number }[]
}

export interface UpdateInfo {
  target: string
  version: string
  binary_sha256: string | null
  integrity: string
  status: UpdateStatus
}

/** A requester's meeting as the portal shows it. */
export interface PortalMeeting {
  status: string
  start_at: number
  end_at: number
  join_url: string | null
  zoom_id: string | null
  passcode: string | null
  dates?: unknown[]
}

export interface PortalRequest {
  id: string
  status: RequestStatus
  data: MeetingInput
  note: string
  created_at: number
  recurrence: Recurrence | null
  meeting: PortalMeeting | null
}

export interface PortalState {
  org: Org
  policy: Policy
  requests: PortalRequest[]
}
