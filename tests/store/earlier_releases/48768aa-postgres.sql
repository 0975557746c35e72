-- The statements the release 48768aa runs on PostgreSQL as it starts (its schema, up to the
-- database's mode) and on the change table while it serves (readings, clean-up), as the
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
CREATE TABLE IF NOT EXISTS item_changes_pruned (id BIGINT PRIMARY KEY, below xid8 NOT NULL)
INSERT INTO item_changes_pruned(id,below) VALUES(1,'0') ON CONFLICT(id) DO NOTHING
SELECT count(*) FROM pg_attribute WHERE attrelid='item_changes'::regclass AND attname='xid' AND NOT attisdropped
SELECT indexname FROM pg_indexes WHERE schemaname=current_schema()
SELECT count(*) FROM pg_trigger WHERE tgrelid='items'::regclass AND tgname='item_changes_order'
SELECT quote_ident(current_schema())
SELECT t.tgenabled::text,p.proname::text,p.prosrc,p.prosecdef FROM pg_trigger t JOIN pg_proc p ON p.oid=t.tgfoid WHERE t.tgrelid='items'::regclass AND t.tgname='item_changes_row'
SELECT t.tgenabled::text,p.proname::text,p.prosrc,p.prosecdef FROM pg_trigger t JOIN pg_proc p ON p.oid=t.tgfoid WHERE t.tgrelid='items'::regclass AND t.tgname='item_changes_truncate'
SELECT indexname FROM pg_indexes WHERE schemaname=current_schema()
SELECT count(*) FROM pg_proc WHERE proname IN ('tavro_member','tavro_number')
SELECT indexname FROM pg_indexes WHERE schemaname=current_schema()
SELECT body FROM items WHERE kind='environment' AND id='mode'
INSERT INTO items(kind,id,body) VALUES('environment','mode','demo') ON CONFLICT(kind,id) DO NOTHING
WITH gone AS (DELETE FROM item_changes WHERE xid<'5060'::xid8 RETURNING 1) INSERT INTO item_changes_pruned(id,below) VALUES(1,'5060'::xid8) ON CONFLICT(id) DO UPDATE SET below=greatest(item_changes_pruned.below,excluded.below)
SELECT pg_snapshot_xmax(s)::text,pg_snapshot_xmin(s)::text,array_to_string(ARRAY(SELECT pg_snapshot_xip(s)),','),'items'::regclass::oid::bigint,(SELECT below::text FROM item_changes_pruned WHERE id=1),c.kind,c.id FROM (SELECT pg_current_snapshot() AS s) AS now LEFT JOIN LATERAL (SELECT kind,id FROM item_changes WHERE xid>='5060'::xid8 OR xid=ANY('{}'::xid8[]) LIMIT '4097') AS c ON true
