// The interfaces of ./types.ts that stand for stored records are compared with the server's
// record tables, written to the build folder by the test tool of the records (record-fields.json).
// A field the server renames or adds, or one the UI reads that the server never writes, fails
// here until both sides agree again or the difference is named below with its reason.
import { existsSync, readFileSync } from 'node:fs'
import { fileURLToPath } from 'node:url'
import { resolve } from 'node:path'
import ts from 'typescript'
import { describe, expect, it } from 'vitest'

const here = fileURLToPath(new URL('.', import.meta.url))
const fieldsFile = process.env.TAVRO_RECORD_FIELDS || resolve(here, '../../../build/record-fields.json')

interface Row {
  /** The interface in ./types.ts. */
  ui: string
  /** The server's record whose fields it carries. */
  record: string
  /** Record fields the answer leaves out, or the UI does not read. */
  omitted?: string[]
  /** Fields the answer adds to the record's. */
  added?: string[]
}

const kRecords: Row[] = [
  { ui: 'MeetingInput', record: 'MeetingInput' },
  // The Zoom session and the time of its last event are the worker's bookkeeping.
  { ui: 'Meeting', record: 'Meeting', omitted: ['session_uuid', 'event_at'] },
  { ui: 'Recurrence', record: 'Recurrence' },
  { ui: 'Host', record: 'Host' },
  { ui: 'Connection', record: 'ConnectionView' },
  { ui: 'MeetingRequest', record: 'RequestRecord' },
  // The portal shows a requester's own requests with their meeting, never the owner.
  { ui: 'PortalRequest', record: 'RequestRecord', omitted: ['meeting_id', 'owner_id'], added: ['meeting'] },
  { ui: 'Operation', record: 'Operation' },
  { ui: 'AuditEntry', record: 'Audit' },
  // The attendance route answers the record; the fetch job's bookkeeping is not read.
  { ui: 'Attendance', record: 'Attendance', omitted: ['attempts', 'next_at', 'uuid', 'fetched_at'] },
  // The document carries a short form of each attendance record.
  { ui: 'AttendanceSummary', record: 'Attendance', omitted: ['attempts', 'next_at', 'uuid', 'participants', 'error', 'fetched_at'] },
  { ui: 'Participant', record: 'Participant' },
  { ui: 'Holiday', record: 'Holiday' },
  { ui: 'Org', record: 'Org' },
  { ui: 'Policy', record: 'Policy' },
  // The signed-in user is named by identity only.
  { ui: 'User', record: 'User', omitted: ['password_hash', 'active', 'created_at', 'last_login', 'provider'] },
  // Secrets never leave the server: their answers say only whether one is stored.
  { ui: 'ManagedUser', record: 'User', omitted: ['password_hash'], added: ['has_password'] },
  { ui: 'ApiTokenView', record: 'ApiToken', omitted: ['hash'], added: ['status'] },
  { ui: 'SmtpView', record: 'Smtp', omitted: ['password'], added: ['has_password'] },
  { ui: 'SsoProviderView', record: 'Provider', omitted: ['client_secret'], added: ['has_secret'] },
  { ui: 'SsoView', record: 'SsoSettings', added: ['redirect_uris'] },
  // The outbox list names each mail, not its body or its files.
  { ui: 'OutboxEntry', record: 'Email', omitted: ['body', 'ics', 'ics_method', 'next_at', 'secret', 'expires_at'] },
  { ui: 'PushPrefs', record: 'Prefs' },
  { ui: 'CalendarLink', record: 'Link', omitted: ['user_id', 'refresh_token'] },
  // The file's own checksum is answered beside the status, in UpdateInfo.
  { ui: 'UpdateStatus', record: 'Status', omitted: ['binary_sha256'] },
]

/** Answers a handler builds itself, with no record table behind them. */
const kViews = [
  'AuthState',
  'Bootstrap',
  'AvailabilityEntry',
  'SeriesPreview',
  'BookingAnswer',
  'ZoomUser',
  'PushSubscriptionView',
  'CalendarState',
  'AutoBackups',
  'UpdateInfo',
  'PortalMeeting',
  'PortalState',
]

/** Field names of every interface of ./types.ts, with those of the interfaces it extends. */
function interfaceFields(): Map<string, string[]> {
  const file = resolve(here, 'types.ts')
  const source = ts.createSourceFile(file, readFileSync(file, 'utf8'), ts.ScriptTarget.ES2022, true)
  const own = new Map<string, { fields: string[]; bases: string[] }>()
  source.forEachChild((node) => {
    if (!ts.isInterfaceDeclaration(node)) return
    const fields = node.members.filter(ts.isPropertySignature).map((m) => m.name.getText(source))
    const bases = (node.heritageClauses ?? []).flatMap((h) => h.types.map((t) => t.expression.getText(source)))
    own.set(node.name.text, { fields, bases })
  })
  const all = (name: string): string[] => {
    const i = own.get(name)
    return i ? [...i.bases.flatMap(all), ...i.fields] : []
  }
  return new Map([...own.keys()].map((name) => [name, all(name)]))
}

describe('types of the server’s records', () => {
  it('has the server’s record tables to compare with', () => {
    expect(existsSync(fieldsFile), `${fieldsFile} is missing: build the program with its tests first`).toBe(true)
  })
  const records: Record<string, string[]> = existsSync(fieldsFile) ? JSON.parse(readFileSync(fieldsFile, 'utf8')) : {}
  const ui = interfaceFields()

  it.each(kRecords.map((r) => [r.ui, r.record, r] as const))('%s carries the fields of %s', (_ui, _record, row) => {
    const server = records[row.record]
    expect(server, `no record ${row.record} in ${fieldsFile}`).toBeDefined()
    const declared = ui.get(row.ui)
    expect(declared, `no interface ${row.ui} in types.ts`).toBeDefined()
    const omitted = row.omitted ?? []
    const added = row.added ?? []
    // The named differences must still be differences, or they hide the next drift.
    expect(omitted.filter((f) => !server.includes(f)), 'omitted fields the record does not have').toEqual([])
    expect(added.filter((f) => server.includes(f)), 'added fields the record has itself').toEqual([])
    const expected = [...server.filter((f) => !omitted.includes(f)), ...added].sort()
    const got = [...declared!].sort()
    expect({ uiOnly: got.filter((f) => !expected.includes(f)), serverOnly: expected.filter((f) => !got.includes(f)) }).toEqual({ uiOnly: [], serverOnly: [] })
  })

  it('names every interface as a record or as a handler’s own answer', () => {
    const known = new Set([...kRecords.map((r) => r.ui), ...kViews])
    expect([...ui.keys()].filter((name) => !known.has(name))).toEqual([])
  })
})
