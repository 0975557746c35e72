-- The statements the release 445af05 runs on SQLite as it starts (its schema, up to the
-- database's mode) and on the change table while it serves (readings), as SQLite expanded them
-- with their parameters written in, one a line, in order.
CREATE TABLE IF NOT EXISTS schema_versions (version BIGINT PRIMARY KEY)
CREATE TABLE IF NOT EXISTS scheduler_lock (id BIGINT PRIMARY KEY, counter BIGINT NOT NULL)
INSERT INTO scheduler_lock(id,counter) VALUES(1,0) ON CONFLICT(id) DO NOTHING
CREATE TABLE IF NOT EXISTS items (kind TEXT NOT NULL, id TEXT NOT NULL, body TEXT NOT NULL, PRIMARY KEY(kind,id))
CREATE TABLE IF NOT EXISTS reservations (id TEXT PRIMARY KEY, meeting_id TEXT NOT NULL, host_id TEXT NOT NULL, start_at BIGINT NOT NULL, end_at BIGINT NOT NULL, CHECK(end_at > start_at))
CREATE INDEX IF NOT EXISTS reservations_host_time ON reservations(host_id,start_at,end_at)
CREATE INDEX IF NOT EXISTS reservations_meeting ON reservations(meeting_id)
CREATE TABLE IF NOT EXISTS idempotency (key TEXT PRIMARY KEY, fingerprint TEXT NOT NULL, operation_id TEXT NOT NULL)
CREATE TABLE IF NOT EXISTS webhook_inbox (id TEXT PRIMARY KEY, connection_id TEXT NOT NULL, body TEXT NOT NULL, received_at BIGINT NOT NULL, processed BIGINT NOT NULL DEFAULT 0)
INSERT INTO schema_versions(version) VALUES(1) ON CONFLICT(version) DO NOTHING
CREATE INDEX IF NOT EXISTS reservations_host_end ON reservations(host_id,end_at,start_at)
CREATE INDEX IF NOT EXISTS webhook_inbox_pending ON webhook_inbox(processed,received_at)
CREATE INDEX IF NOT EXISTS reservations_host_length ON reservations(host_id,(end_at/2-start_at/2))
CREATE TABLE IF NOT EXISTS reservation_days (host_id TEXT NOT NULL, day BIGINT NOT NULL, minutes BIGINT NOT NULL)
CREATE UNIQUE INDEX IF NOT EXISTS reservation_days_host_day ON reservation_days(host_id,day)
SELECT sql FROM sqlite_master WHERE type='trigger' AND name='reservation_days_insert'
SELECT sql FROM sqlite_master WHERE type='trigger' AND name='reservation_days_delete'
SELECT sql FROM sqlite_master WHERE type='trigger' AND name='reservation_days_update'
INSERT INTO reservation_days(host_id,day,minutes) SELECT host_id,end_at/86400,SUM((end_at-start_at)/60) FROM reservations WHERE NOT EXISTS(SELECT 1 FROM reservation_days) GROUP BY host_id,end_at/86400
CREATE TABLE IF NOT EXISTS item_changes (seq INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL, id TEXT NOT NULL)
SELECT sql FROM sqlite_master WHERE type='trigger' AND name='item_changes_insert'
SELECT sql FROM sqlite_master WHERE type='trigger' AND name='item_changes_update'
SELECT sql FROM sqlite_master WHERE type='trigger' AND name='item_changes_delete'
SELECT sql FROM sqlite_master WHERE type='trigger' AND name='item_changes_prune'
CREATE INDEX IF NOT EXISTS items_operation_status ON items(json_extract(body,'$.status')) WHERE kind='operation'
CREATE INDEX IF NOT EXISTS items_meeting_replaces ON items(json_extract(CASE WHEN json_valid(body) THEN body END,'$.replaces')) WHERE kind='meeting'
CREATE INDEX IF NOT EXISTS items_meeting_series ON items(json_extract(CASE WHEN json_valid(body) THEN body END,'$.series_id')) WHERE kind='meeting'
CREATE INDEX IF NOT EXISTS items_meeting_end ON items(json_extract(CASE WHEN json_valid(body) THEN body END,'$.end_at')) WHERE kind='meeting'
CREATE INDEX IF NOT EXISTS items_meeting_zoom ON items(json_extract(CASE WHEN json_valid(body) THEN body END,'$.zoom_id')) WHERE kind='meeting'
CREATE INDEX IF NOT EXISTS items_meeting_start ON items(json_extract(CASE WHEN json_valid(body) THEN body END,'$.start_at')) WHERE kind='meeting'
CREATE INDEX IF NOT EXISTS items_meeting_host_status ON items(json_extract(CASE WHEN json_valid(body) THEN body END,'$.host_id'),json_extract(CASE WHEN json_valid(body) THEN body END,'$.status'),json_extract(CASE WHEN json_valid(body) THEN body END,'$.end_at')) WHERE kind='meeting'
CREATE INDEX IF NOT EXISTS items_meeting_execution ON items(json_extract(CASE WHEN json_valid(body) THEN body END,'$.execution'),json_extract(CASE WHEN json_valid(body) THEN body END,'$.actual_end')) WHERE kind='meeting'
CREATE INDEX IF NOT EXISTS items_request_meeting ON items(json_extract(CASE WHEN json_valid(body) THEN body END,'$.meeting_id')) WHERE kind='request'
CREATE INDEX IF NOT EXISTS items_request_status ON items(json_extract(CASE WHEN json_valid(body) THEN body END,'$.status'),json_extract(CASE WHEN json_valid(body) THEN body END,'$.created_at')) WHERE kind='request'
CREATE INDEX IF NOT EXISTS items_email_status ON items(json_extract(CASE WHEN json_valid(body) THEN body END,'$.status')) WHERE kind='email'
CREATE INDEX IF NOT EXISTS items_email_created ON items(json_extract(CASE WHEN json_valid(body) THEN body END,'$.created_at')) WHERE kind='email'
CREATE INDEX IF NOT EXISTS items_audit_at ON items(json_extract(CASE WHEN json_valid(body) THEN body END,'$.at')) WHERE kind='audit'
CREATE INDEX IF NOT EXISTS items_operation_created ON items(json_extract(CASE WHEN json_valid(body) THEN body END,'$.created_at')) WHERE kind='operation'
CREATE INDEX IF NOT EXISTS items_operation_action ON items(json_extract(CASE WHEN json_valid(body) THEN body END,'$.action'),json_extract(CASE WHEN json_valid(body) THEN body END,'$.created_at')) WHERE kind='operation'
CREATE INDEX IF NOT EXISTS items_operation_status_updated ON items(json_extract(CASE WHEN json_valid(body) THEN body END,'$.status'),json_extract(CASE WHEN json_valid(body) THEN body END,'$.updated_at')) WHERE kind='operation'
SELECT body FROM items WHERE kind='environment' AND id='mode'
INSERT INTO items(kind,id,body) VALUES('environment','mode','demo') ON CONFLICT(kind,id) DO NOTHING
SELECT (SELECT seq FROM sqlite_sequence WHERE name='item_changes'),c.seq,c.kind,c.id FROM (SELECT 1) LEFT JOIN (SELECT seq,kind,id FROM item_changes ORDER BY seq DESC LIMIT 1) AS c
SELECT (SELECT seq FROM sqlite_sequence WHERE name='item_changes'),c.seq,c.kind,c.id FROM (SELECT 1) LEFT JOIN (SELECT seq,kind,id FROM item_changes WHERE seq>=39 ORDER BY seq LIMIT 4098) AS c ORDER BY c.seq
