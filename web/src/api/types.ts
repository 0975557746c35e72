// The server's answers as the pages read them.

export type Role = 'admin' | 'operator' | 'requester'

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
  last_error?: string | null
  error?: string | null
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

export interface Connection {
  id: string
  name: string
  status: string
  error?: string | null
  [key: string]: unknown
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

export interface AttendanceSummary {
  meeting_id: string
  status: string
  unique: number
  total_minutes: number
  actual_start: number | null
  actual_end: number | null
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

export interface Bootstrap {
  mode: 'live' | 'demo'
  version: string
  server_time: number
  zoom_simulated: boolean
  host_actions: boolean
  webhook_base: string
  syncing: boolean
  last_sync: { at: number; status?: string; error?: string } | null
  update: { newer?: boolean; latest?: string | null; [key: string]: unknown } | null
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
