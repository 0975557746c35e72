-- What the release dd0f450 runs on PostgreSQL as it starts (up to the database's mode) and on the
-- change table while it serves, and what each answer was. Captured from that release's own build,
-- its two connection classes made to log each statement as the connection sent it, its parameters
-- written in and the rows of each: started with `serve` in demo mode on a store this program had
-- opened and used, signed in, the board polled before and after a hand's change (the `-- hand:`
-- lines, run on a connection of their own), its worker left to pass, then stopped. One statement a
-- line, in the order run; a statement whose rows the release reads is followed by its answer, a
-- JSON list of rows in any order, each cell a number, a text or null as the engine gave it.
-- Where a value differs between runs (transaction numbers, snapshots, the table's oid, counts of
-- changes) the answer says "*", any value but null. A value the release takes further is named
-- "${name}": its first cell takes any value but null, every later cell that names it must equal it,
-- and the statements that follow carry it where the release wrote it in. Every other cell (the
-- trigger bodies, enabled flags, index names, column counts, the mode) must be as written.
SET lock_timeout=5000
SET client_connection_check_interval=1000
SELECT CASE WHEN pg_try_advisory_lock('6071228684189914183') THEN 1 ELSE 0 END
-- answer: [[1]]
SET lock_timeout=5000
SET tavro.untracked=on
SET client_connection_check_interval=1000
SELECT indexname FROM pg_indexes WHERE schemaname=current_schema()
-- answer: [["schema_versions_pkey"],["scheduler_lock_pkey"],["items_pkey"],["reservations_pkey"],["reservations_host_time"],["reservations_meeting"],["idempotency_pkey"],["webhook_inbox_pkey"],["reservations_host_end"],["webhook_inbox_pending"],["reservations_host_length"],["reservation_days_host_day"],["item_changes_pkey"],["item_changes_pruned_pkey"],["item_changes_xid"],["items_operation_status"],["items_meeting_replaces"],["items_meeting_series"],["items_meeting_end"],["items_meeting_zoom"],["items_meeting_start"],["items_meeting_host_status"],["items_meeting_execution"],["items_request_meeting"],["items_request_status"],["items_email_status"],["items_email_created"],["items_audit_at"],["items_operation_created"],["items_operation_action"],["items_operation_status_updated"]]
CREATE TABLE IF NOT EXISTS schema_versions (version BIGINT PRIMARY KEY)
CREATE TABLE IF NOT EXISTS scheduler_lock (id BIGINT PRIMARY KEY, counter BIGINT NOT NULL)
INSERT INTO scheduler_lock(id,counter) VALUES(1,0) ON CONFLICT(id) DO NOTHING
CREATE TABLE IF NOT EXISTS items (kind TEXT NOT NULL, id TEXT NOT NULL, body TEXT NOT NULL, PRIMARY KEY(kind,id))
CREATE TABLE IF NOT EXISTS reservations (id TEXT PRIMARY KEY, meeting_id TEXT NOT NULL, host_id TEXT NOT NULL, start_at BIGINT NOT NULL, end_at BIGINT NOT NULL, CHECK(end_at > start_at))
CREATE TABLE IF NOT EXISTS idempotency (key TEXT PRIMARY KEY, fingerprint TEXT NOT NULL, operation_id TEXT NOT NULL)
CREATE TABLE IF NOT EXISTS webhook_inbox (id TEXT PRIMARY KEY, connection_id TEXT NOT NULL, body TEXT NOT NULL, received_at BIGINT NOT NULL, processed BIGINT NOT NULL DEFAULT 0)
INSERT INTO schema_versions(version) VALUES(1) ON CONFLICT(version) DO NOTHING
SELECT indexname FROM pg_indexes WHERE schemaname=current_schema()
-- answer: [["schema_versions_pkey"],["scheduler_lock_pkey"],["items_pkey"],["reservations_pkey"],["reservations_host_time"],["reservations_meeting"],["idempotency_pkey"],["webhook_inbox_pkey"],["reservations_host_end"],["webhook_inbox_pending"],["reservations_host_length"],["reservation_days_host_day"],["item_changes_pkey"],["item_changes_pruned_pkey"],["item_changes_xid"],["items_operation_status"],["items_meeting_replaces"],["items_meeting_series"],["items_meeting_end"],["items_meeting_zoom"],["items_meeting_start"],["items_meeting_host_status"],["items_meeting_execution"],["items_request_meeting"],["items_request_status"],["items_email_status"],["items_email_created"],["items_audit_at"],["items_operation_created"],["items_operation_action"],["items_operation_status_updated"]]
CREATE TABLE IF NOT EXISTS reservation_days (host_id TEXT NOT NULL, day BIGINT NOT NULL, minutes BIGINT NOT NULL)
SELECT quote_ident(current_schema())
-- answer: [["public"]]
SELECT t.tgenabled::text,p.proname::text,p.prosrc,p.prosecdef FROM pg_trigger t JOIN pg_proc p ON p.oid=t.tgfoid WHERE t.tgrelid='reservations'::regclass AND t.tgname='reservation_days_change'
-- answer: [["A","tavro_reservation_days"," BEGIN IF TG_OP<>'INSERT' THEN UPDATE public.reservation_days SET minutes=minutes-trunc((OLD.end_at::numeric-OLD.start_at)/60)::bigint WHERE host_id=OLD.host_id AND day=OLD.end_at/86400; END IF; IF TG_OP<>'DELETE' THEN INSERT INTO public.reservation_days(host_id,day,minutes) VALUES(NEW.host_id,NEW.end_at/86400,trunc((NEW.end_at::numeric-NEW.start_at)/60)::bigint) ON CONFLICT(host_id,day) DO UPDATE SET minutes=reservation_days.minutes+excluded.minutes; END IF; RETURN NULL; END ","t"]]
INSERT INTO reservation_days(host_id,day,minutes) SELECT host_id,end_at/86400,SUM(trunc((end_at::numeric-start_at)/60)) FROM reservations WHERE NOT EXISTS(SELECT 1 FROM reservation_days) GROUP BY host_id,end_at/86400
SELECT indexname FROM pg_indexes WHERE schemaname=current_schema()
-- answer: [["schema_versions_pkey"],["scheduler_lock_pkey"],["items_pkey"],["reservations_pkey"],["reservations_host_time"],["reservations_meeting"],["idempotency_pkey"],["webhook_inbox_pkey"],["reservations_host_end"],["webhook_inbox_pending"],["reservations_host_length"],["reservation_days_host_day"],["item_changes_pkey"],["item_changes_pruned_pkey"],["item_changes_xid"],["items_operation_status"],["items_meeting_replaces"],["items_meeting_series"],["items_meeting_end"],["items_meeting_zoom"],["items_meeting_start"],["items_meeting_host_status"],["items_meeting_execution"],["items_request_meeting"],["items_request_status"],["items_email_status"],["items_email_created"],["items_audit_at"],["items_operation_created"],["items_operation_action"],["items_operation_status_updated"]]
CREATE TABLE IF NOT EXISTS item_changes (seq BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY, kind TEXT NOT NULL, id TEXT NOT NULL, xid xid8 NOT NULL DEFAULT pg_current_xact_id())
CREATE TABLE IF NOT EXISTS item_changes_pruned (id BIGINT PRIMARY KEY, dropped xid8 NOT NULL DEFAULT pg_current_xact_id(), read_at xid8, read_running xid8[], below xid8 NOT NULL DEFAULT '0')
SELECT count(*) FROM pg_attribute WHERE attrelid='item_changes'::regclass AND attname='xid' AND NOT attisdropped
-- answer: [[1]]
SELECT count(*) FILTER (WHERE attname='dropped'),count(*) FILTER (WHERE attname='below'),count(*) FILTER (WHERE attname='below' AND atthasdef) FROM pg_attribute WHERE attrelid='item_changes_pruned'::regclass AND NOT attisdropped AND attnum>0
-- answer: [[1,1,1]]
INSERT INTO item_changes_pruned(id) SELECT 1 WHERE NOT EXISTS(SELECT 1 FROM item_changes_pruned WHERE id=1) ON CONFLICT(id) DO NOTHING
SELECT indexname FROM pg_indexes WHERE schemaname=current_schema()
-- answer: [["schema_versions_pkey"],["scheduler_lock_pkey"],["items_pkey"],["reservations_pkey"],["reservations_host_time"],["reservations_meeting"],["idempotency_pkey"],["webhook_inbox_pkey"],["reservations_host_end"],["webhook_inbox_pending"],["reservations_host_length"],["reservation_days_host_day"],["item_changes_pkey"],["item_changes_pruned_pkey"],["item_changes_xid"],["items_operation_status"],["items_meeting_replaces"],["items_meeting_series"],["items_meeting_end"],["items_meeting_zoom"],["items_meeting_start"],["items_meeting_host_status"],["items_meeting_execution"],["items_request_meeting"],["items_request_status"],["items_email_status"],["items_email_created"],["items_audit_at"],["items_operation_created"],["items_operation_action"],["items_operation_status_updated"]]
DELETE FROM item_changes WHERE xid>=pg_snapshot_xmax(pg_current_snapshot())
UPDATE item_changes_pruned SET read_at=NULL,read_running=NULL WHERE read_at>=pg_snapshot_xmax(pg_current_snapshot())
SELECT count(*) FROM pg_trigger WHERE tgrelid='items'::regclass AND tgname='item_changes_order'
-- answer: [[0]]
SELECT quote_ident(current_schema())
-- answer: [["public"]]
SELECT t.tgenabled::text,p.proname::text,p.prosrc,p.prosecdef FROM pg_trigger t JOIN pg_proc p ON p.oid=t.tgfoid WHERE t.tgrelid='items'::regclass AND t.tgname='item_changes_row'
-- answer: [["A","tavro_item_changes_row"," BEGIN IF TG_OP<>'INSERT' THEN INSERT INTO public.item_changes(kind,id) VALUES(OLD.kind,OLD.id); END IF; IF TG_OP='INSERT' OR (TG_OP='UPDATE' AND (NEW.kind<>OLD.kind OR NEW.id<>OLD.id)) THEN INSERT INTO public.item_changes(kind,id) VALUES(NEW.kind,NEW.id); END IF; RETURN NULL; END ","t"]]
SELECT t.tgenabled::text,p.proname::text,p.prosrc,p.prosecdef FROM pg_trigger t JOIN pg_proc p ON p.oid=t.tgfoid WHERE t.tgrelid='items'::regclass AND t.tgname='item_changes_truncate'
-- answer: [["A","tavro_item_changes_truncate"," BEGIN INSERT INTO public.item_changes(kind,id) VALUES('',''); RETURN NULL; END ","t"]]
SELECT t.tgenabled::text,p.proname::text,p.prosrc,p.prosecdef FROM pg_trigger t JOIN pg_proc p ON p.oid=t.tgfoid WHERE t.tgrelid='item_changes'::regclass AND t.tgname='item_changes_dropped'
-- answer: [["A","tavro_item_changes_dropped"," BEGIN UPDATE public.item_changes_pruned AS p SET dropped=pg_current_xact_id() WHERE p.id=1 AND EXISTS(SELECT 1 FROM gone AS g WHERE p.read_at IS NULL OR g.xid>=p.read_at OR g.xid=ANY(p.read_running)); RETURN NULL; END ","t"]]
SELECT t.tgenabled::text,p.proname::text,p.prosrc,p.prosecdef FROM pg_trigger t JOIN pg_proc p ON p.oid=t.tgfoid WHERE t.tgrelid='item_changes'::regclass AND t.tgname='item_changes_emptied'
-- answer: [["A","tavro_item_changes_emptied"," BEGIN UPDATE public.item_changes_pruned SET dropped=pg_current_xact_id() WHERE id=1; RETURN NULL; END ","t"]]
SELECT indexname FROM pg_indexes WHERE schemaname=current_schema()
-- answer: [["schema_versions_pkey"],["scheduler_lock_pkey"],["items_pkey"],["reservations_pkey"],["reservations_host_time"],["reservations_meeting"],["idempotency_pkey"],["webhook_inbox_pkey"],["reservations_host_end"],["webhook_inbox_pending"],["reservations_host_length"],["reservation_days_host_day"],["item_changes_pkey"],["item_changes_pruned_pkey"],["item_changes_xid"],["items_operation_status"],["items_meeting_replaces"],["items_meeting_series"],["items_meeting_end"],["items_meeting_zoom"],["items_meeting_start"],["items_meeting_host_status"],["items_meeting_execution"],["items_request_meeting"],["items_request_status"],["items_email_status"],["items_email_created"],["items_audit_at"],["items_operation_created"],["items_operation_action"],["items_operation_status_updated"]]
SELECT count(*) FROM pg_proc WHERE proname IN ('tavro_member','tavro_number')
-- answer: [[2]]
SELECT indexname FROM pg_indexes WHERE schemaname=current_schema()
-- answer: [["schema_versions_pkey"],["scheduler_lock_pkey"],["items_pkey"],["reservations_pkey"],["reservations_host_time"],["reservations_meeting"],["idempotency_pkey"],["webhook_inbox_pkey"],["reservations_host_end"],["webhook_inbox_pending"],["reservations_host_length"],["reservation_days_host_day"],["item_changes_pkey"],["item_changes_pruned_pkey"],["item_changes_xid"],["items_operation_status"],["items_meeting_replaces"],["items_meeting_series"],["items_meeting_end"],["items_meeting_zoom"],["items_meeting_start"],["items_meeting_host_status"],["items_meeting_execution"],["items_request_meeting"],["items_request_status"],["items_email_status"],["items_email_created"],["items_audit_at"],["items_operation_created"],["items_operation_action"],["items_operation_status_updated"]]
SELECT body FROM items WHERE kind='environment' AND id='mode'
-- answer: [["demo"]]
INSERT INTO items(kind,id,body) VALUES('environment','mode','demo') ON CONFLICT(kind,id) DO NOTHING
-- serving
BEGIN
SELECT set_config('lock_timeout','500',true)
SELECT min(seq),max(seq) FROM item_changes
-- answer: [[null,null]]
ROLLBACK
BEGIN
SELECT set_config('lock_timeout','500',true)
SELECT pg_snapshot_xmax(s)::text,array_to_string(ARRAY(SELECT pg_snapshot_xip(s)),','),'items'::regclass::oid::bigint,p.dropped::text,p.read_at::text FROM (SELECT pg_current_snapshot() AS s) AS now LEFT JOIN item_changes_pruned AS p ON p.id=1
-- answer: [["${xmax1}","${running1}","${table}","${dropped}","*"]]
COMMIT
BEGIN
SELECT set_config('lock_timeout','500',true)
SELECT id FROM item_changes_pruned WHERE id=1 AND (read_at IS NULL OR read_at<='${xmax1}'::xid8) FOR UPDATE SKIP LOCKED
-- answer: [[1]]
UPDATE item_changes_pruned SET read_at='${xmax1}'::xid8,read_running='{${running1}}'::xid8[] WHERE id=1
WITH locked AS (SELECT seq FROM item_changes WHERE xid<'${xmax1}'::xid8 AND NOT xid=ANY('{${running1}}'::xid8[]) AND xmax<>'0'::xid FOR UPDATE SKIP LOCKED) SELECT count(*) FROM locked
-- answer: [["*"]]
DELETE FROM item_changes WHERE xid<'${xmax1}'::xid8 AND NOT xid=ANY('{${running1}}'::xid8[]) AND (xmax='0'::xid OR xmax=pg_current_xact_id()::xid)
COMMIT
-- hand: INSERT INTO items(kind,id,body) VALUES('catatan-luar','h-release','{}')
BEGIN
SELECT set_config('lock_timeout','500',true)
SELECT pg_snapshot_xmax(s)::text,array_to_string(ARRAY(SELECT pg_snapshot_xip(s)),','),'items'::regclass::oid::bigint,p.dropped::text,p.read_at::text,c.kind,c.id FROM (SELECT pg_current_snapshot() AS s) AS now LEFT JOIN item_changes_pruned AS p ON p.id=1 LEFT JOIN LATERAL (SELECT kind,id FROM item_changes WHERE xid>='${xmax1}'::xid8 OR xid=ANY('{${running1}}'::xid8[]) LIMIT '4097') AS c ON true
-- answer: [["${xmax2}","${running2}","${table}","${dropped}","${xmax1}","catatan-luar","h-release"]]
COMMIT
BEGIN
SELECT set_config('lock_timeout','500',true)
SELECT pg_snapshot_xmax(s)::text,array_to_string(ARRAY(SELECT pg_snapshot_xip(s)),','),'items'::regclass::oid::bigint,p.dropped::text,p.read_at::text,c.kind,c.id FROM (SELECT pg_current_snapshot() AS s) AS now LEFT JOIN item_changes_pruned AS p ON p.id=1 LEFT JOIN LATERAL (SELECT kind,id FROM item_changes WHERE xid>='${xmax1}'::xid8 OR xid=ANY('{${running1}}'::xid8[]) LIMIT '4097') AS c ON true
-- answer: [["${xmax3}","${running3}","${table}","${dropped}","${xmax1}","catatan-luar","h-release"]]
COMMIT
BEGIN
SELECT set_config('lock_timeout','500',true)
SELECT id FROM item_changes_pruned WHERE id=1 AND (read_at IS NULL OR read_at<='${xmax3}'::xid8) FOR UPDATE SKIP LOCKED
-- answer: [[1]]
UPDATE item_changes_pruned SET read_at='${xmax3}'::xid8,read_running='{${running3}}'::xid8[] WHERE id=1
WITH locked AS (SELECT seq FROM item_changes WHERE xid<'${xmax3}'::xid8 AND NOT xid=ANY('{${running3}}'::xid8[]) AND xmax<>'0'::xid FOR UPDATE SKIP LOCKED) SELECT count(*) FROM locked
-- answer: [["*"]]
DELETE FROM item_changes WHERE xid<'${xmax3}'::xid8 AND NOT xid=ANY('{${running3}}'::xid8[]) AND (xmax='0'::xid OR xmax=pg_current_xact_id()::xid)
COMMIT
-- hand: DELETE FROM items WHERE id='h-release'
BEGIN
SELECT set_config('lock_timeout','500',true)
SELECT pg_snapshot_xmax(s)::text,array_to_string(ARRAY(SELECT pg_snapshot_xip(s)),','),'items'::regclass::oid::bigint,p.dropped::text,p.read_at::text,c.kind,c.id FROM (SELECT pg_current_snapshot() AS s) AS now LEFT JOIN item_changes_pruned AS p ON p.id=1 LEFT JOIN LATERAL (SELECT kind,id FROM item_changes WHERE xid>='${xmax3}'::xid8 OR xid=ANY('{${running3}}'::xid8[]) LIMIT '4097') AS c ON true
-- answer: [["${xmax4}","${running4}","${table}","${dropped}","${xmax3}","catatan-luar","h-release"]]
COMMIT
BEGIN
SELECT set_config('lock_timeout','500',true)
SELECT pg_snapshot_xmax(s)::text,array_to_string(ARRAY(SELECT pg_snapshot_xip(s)),','),'items'::regclass::oid::bigint,p.dropped::text,p.read_at::text,c.kind,c.id FROM (SELECT pg_current_snapshot() AS s) AS now LEFT JOIN item_changes_pruned AS p ON p.id=1 LEFT JOIN LATERAL (SELECT kind,id FROM item_changes WHERE xid>='${xmax3}'::xid8 OR xid=ANY('{${running3}}'::xid8[]) LIMIT '4097') AS c ON true
-- answer: [["${xmax5}","${running5}","${table}","${dropped}","${xmax3}","catatan-luar","h-release"]]
COMMIT
BEGIN
SELECT set_config('lock_timeout','500',true)
SELECT id FROM item_changes_pruned WHERE id=1 AND (read_at IS NULL OR read_at<='${xmax5}'::xid8) FOR UPDATE SKIP LOCKED
-- answer: [[1]]
UPDATE item_changes_pruned SET read_at='${xmax5}'::xid8,read_running='{${running5}}'::xid8[] WHERE id=1
WITH locked AS (SELECT seq FROM item_changes WHERE xid<'${xmax5}'::xid8 AND NOT xid=ANY('{${running5}}'::xid8[]) AND xmax<>'0'::xid FOR UPDATE SKIP LOCKED) SELECT count(*) FROM locked
-- answer: [["*"]]
DELETE FROM item_changes WHERE xid<'${xmax5}'::xid8 AND NOT xid=ANY('{${running5}}'::xid8[]) AND (xmax='0'::xid OR xmax=pg_current_xact_id()::xid)
COMMIT
BEGIN
SELECT set_config('lock_timeout','500',true)
SELECT min(seq),max(seq) FROM item_changes
-- answer: [[null,null]]
ROLLBACK
BEGIN
SELECT set_config('lock_timeout','500',true)
SELECT min(seq),max(seq) FROM item_changes
-- answer: [[null,null]]
ROLLBACK
BEGIN
SELECT set_config('lock_timeout','500',true)
SELECT min(seq),max(seq) FROM item_changes
-- answer: [[null,null]]
ROLLBACK
BEGIN
SELECT set_config('lock_timeout','500',true)
SELECT pg_snapshot_xmax(s)::text,array_to_string(ARRAY(SELECT pg_snapshot_xip(s)),','),'items'::regclass::oid::bigint,p.dropped::text,p.read_at::text,c.kind,c.id FROM (SELECT pg_current_snapshot() AS s) AS now LEFT JOIN item_changes_pruned AS p ON p.id=1 LEFT JOIN LATERAL (SELECT kind,id FROM item_changes WHERE xid>='${xmax5}'::xid8 OR xid=ANY('{${running5}}'::xid8[]) LIMIT '4097') AS c ON true
-- answer: [["${xmax6}","${running6}","${table}","${dropped}","${xmax5}",null,null]]
COMMIT
