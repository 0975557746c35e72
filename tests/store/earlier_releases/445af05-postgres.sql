-- The statements the release 445af05 runs on PostgreSQL as it starts (its schema, up to the
-- database's mode) and on the change table while it serves (readings, clean-up, the worker's trim), as the
-- server logged them (log_statement=all) with their parameters written in, one a line, in order.
SELECT indexname FROM pg_indexes WHERE schemaname=current_schema()
CREATE TABLE IF NOT EXISTS schema_versions (version BIGINT PRIMARY KEY)
CREATE TABLE IF NOT EXISTS scheduler_lock (id BIGINT PRIMARY KEY, counter BIGINT NOT NULL)
INSERT INTO scheduler_lock(id,counter) VALUES(1,0) ON CONFLICT(id) DO NOTHING
CREATE TABLE IF NOT EXISTS items (kind TEXT NOT NULL, id TEXT NOT NULL, body TEXT NOT NULL, PRIMARY KEY(kind,id))
CREATE TABLE IF NOT EXISTS reservations (id TEXT PRIMARY KEY, meeting_id TEXT NOT NULL, host_id TEXT NOT NULL, start_at BIGINT NOT NULL, end_at BIGINT NOT NULL, CHECK(end_at > start_at))
CREATE TABLE IF NOT EXISTS idempotency (key TEXT PRIMARY KEY, fingerprint TEXT NOT NULL, operation_id TEXT NOT NULL)
CREATE TABLE IF NOT EXISTS webhook_inbox (id TEXT PRIMARY KEY, connection_id TEXT NOT NULL, body TEXT NOT NULL, received_at BIGINT NOT NULL, processed BIGINT NOT NULL DEFAULT 0)
INSERT INTO schema_versions(version) VALUES(1) ON CONFLICT(version) DO NOTHING
SELECT indexname FROM pg_indexes WHERE schemaname=current_schema()
CREATE TABLE IF NOT EXISTS reservation_days (host_id TEXT NOT NULL, day BIGINT NOT NULL, minutes BIGINT NOT NULL)
SELECT quote_ident(current_schema())
SELECT t.tgenabled::text,p.proname::text,p.prosrc,p.prosecdef FROM pg_trigger t JOIN pg_proc p ON p.oid=t.tgfoid WHERE t.tgrelid='reservations'::regclass AND t.tgname='reservation_days_change'
INSERT INTO reservation_days(host_id,day,minutes) SELECT host_id,end_at/86400,SUM(trunc((end_at::numeric-start_at)/60)) FROM reservations WHERE NOT EXISTS(SELECT 1 FROM reservation_days) GROUP BY host_id,end_at/86400
SELECT indexname FROM pg_indexes WHERE schemaname=current_schema()
CREATE TABLE IF NOT EXISTS item_changes (seq BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY, kind TEXT NOT NULL, id TEXT NOT NULL, xid xid8 NOT NULL DEFAULT pg_current_xact_id())
CREATE TABLE IF NOT EXISTS item_changes_pruned (id BIGINT PRIMARY KEY, dropped xid8 NOT NULL DEFAULT pg_current_xact_id(), read_at xid8, read_running xid8[])
SELECT count(*) FROM pg_attribute WHERE attrelid='item_changes'::regclass AND attname='xid' AND NOT attisdropped
SELECT count(*) FROM pg_attribute WHERE attrelid='item_changes_pruned'::regclass AND attname='dropped' AND NOT attisdropped
INSERT INTO item_changes_pruned(id) VALUES(1) ON CONFLICT(id) DO NOTHING
SELECT indexname FROM pg_indexes WHERE schemaname=current_schema()
DELETE FROM item_changes WHERE xid>=pg_snapshot_xmax(pg_current_snapshot())
UPDATE item_changes_pruned SET read_at=NULL,read_running=NULL WHERE read_at>=pg_snapshot_xmax(pg_current_snapshot())
SELECT count(*) FROM pg_trigger WHERE tgrelid='items'::regclass AND tgname='item_changes_order'
SELECT quote_ident(current_schema())
SELECT t.tgenabled::text,p.proname::text,p.prosrc,p.prosecdef FROM pg_trigger t JOIN pg_proc p ON p.oid=t.tgfoid WHERE t.tgrelid='items'::regclass AND t.tgname='item_changes_row'
SELECT t.tgenabled::text,p.proname::text,p.prosrc,p.prosecdef FROM pg_trigger t JOIN pg_proc p ON p.oid=t.tgfoid WHERE t.tgrelid='items'::regclass AND t.tgname='item_changes_truncate'
SELECT t.tgenabled::text,p.proname::text,p.prosrc,p.prosecdef FROM pg_trigger t JOIN pg_proc p ON p.oid=t.tgfoid WHERE t.tgrelid='item_changes'::regclass AND t.tgname='item_changes_dropped'
SELECT t.tgenabled::text,p.proname::text,p.prosrc,p.prosecdef FROM pg_trigger t JOIN pg_proc p ON p.oid=t.tgfoid WHERE t.tgrelid='item_changes'::regclass AND t.tgname='item_changes_emptied'
SELECT indexname FROM pg_indexes WHERE schemaname=current_schema()
SELECT count(*) FROM pg_proc WHERE proname IN ('tavro_member','tavro_number')
SELECT indexname FROM pg_indexes WHERE schemaname=current_schema()
SELECT body FROM items WHERE kind='environment' AND id='mode'
INSERT INTO items(kind,id,body) VALUES('environment','mode','demo') ON CONFLICT(kind,id) DO NOTHING
WITH made AS (INSERT INTO item_changes_pruned(id) VALUES(1) ON CONFLICT(id) DO NOTHING) DELETE FROM item_changes WHERE seq IN (SELECT seq FROM item_changes WHERE seq<=(SELECT max(seq) FROM item_changes)-'32768' FOR UPDATE SKIP LOCKED)
SELECT pg_snapshot_xmax(s)::text,array_to_string(ARRAY(SELECT pg_snapshot_xip(s)),','),'items'::regclass::oid::bigint,p.dropped::text,p.read_at::text FROM (SELECT pg_current_snapshot() AS s) AS now LEFT JOIN item_changes_pruned AS p ON p.id=1
WITH mark AS (SELECT id FROM item_changes_pruned WHERE id=1 AND (read_at IS NULL OR read_at<='4952'::xid8) FOR UPDATE SKIP LOCKED), noted AS (UPDATE item_changes_pruned AS p SET read_at='4952'::xid8,read_running='{}'::xid8[] FROM mark WHERE p.id=mark.id RETURNING 1) DELETE FROM item_changes WHERE seq IN (SELECT seq FROM item_changes WHERE xid<'4952'::xid8 AND NOT xid=ANY('{}'::xid8[]) AND EXISTS(SELECT 1 FROM noted) FOR UPDATE SKIP LOCKED)
SELECT pg_snapshot_xmax(s)::text,array_to_string(ARRAY(SELECT pg_snapshot_xip(s)),','),'items'::regclass::oid::bigint,p.dropped::text,p.read_at::text,c.kind,c.id FROM (SELECT pg_current_snapshot() AS s) AS now LEFT JOIN item_changes_pruned AS p ON p.id=1 LEFT JOIN LATERAL (SELECT kind,id FROM item_changes WHERE xid>='4952'::xid8 OR xid=ANY('{}'::xid8[]) LIMIT '4097') AS c ON true
