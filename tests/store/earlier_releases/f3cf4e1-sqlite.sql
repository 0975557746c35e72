-- What the release f3cf4e1 runs on SQLite as it starts (up to the database's mode) and on the
-- change table while it serves, and what each answer was. Captured from that release's own build,
-- its two connection classes made to log SQLite's expanded text of each statement
-- (sqlite3_expanded_sql) and the rows of each: started with `serve` in demo mode on a store this
-- program had opened and used, signed in, the board polled before and after a hand's change (the
-- `-- hand:` lines, run on a connection of their own), its worker left to pass, then stopped. One
-- statement a line, in the order run; a statement whose rows the release reads is followed by its
-- answer, a JSON list of rows in any order, each cell a number, a text or null as the engine gave
-- it.
-- Where a value differs between runs (change numbers, the keys of changes this program made) the
-- answer says "*", any value but null. A value the release takes further is named "${name}": its
-- first cell takes any value but null, every later cell that names it must equal it, and the
-- statements that follow carry it where the release wrote it in. Every other cell (the trigger
-- texts, the mode, the keys of the hand's changes) must be as written.
PRAGMA journal_mode=WAL
-- answer: [["wal"]]
PRAGMA synchronous=FULL
-- answer: []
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
-- answer: [["CREATE TRIGGER reservation_days_insert AFTER INSERT ON reservations BEGIN INSERT INTO reservation_days(host_id,day,minutes) VALUES(NEW.host_id,NEW.end_at/86400,(NEW.end_at-NEW.start_at)/60) ON CONFLICT(host_id,day) DO UPDATE SET minutes=minutes+excluded.minutes; END"]]
SELECT sql FROM sqlite_master WHERE type='trigger' AND name='reservation_days_delete'
-- answer: [["CREATE TRIGGER reservation_days_delete AFTER DELETE ON reservations BEGIN UPDATE reservation_days SET minutes=minutes-(OLD.end_at-OLD.start_at)/60 WHERE host_id=OLD.host_id AND day=OLD.end_at/86400; END"]]
SELECT sql FROM sqlite_master WHERE type='trigger' AND name='reservation_days_update'
-- answer: [["CREATE TRIGGER reservation_days_update AFTER UPDATE ON reservations BEGIN UPDATE reservation_days SET minutes=minutes-(OLD.end_at-OLD.start_at)/60 WHERE host_id=OLD.host_id AND day=OLD.end_at/86400; INSERT INTO reservation_days(host_id,day,minutes) VALUES(NEW.host_id,NEW.end_at/86400,(NEW.end_at-NEW.start_at)/60) ON CONFLICT(host_id,day) DO UPDATE SET minutes=minutes+excluded.minutes; END"]]
INSERT INTO reservation_days(host_id,day,minutes) SELECT host_id,end_at/86400,SUM((end_at-start_at)/60) FROM reservations WHERE NOT EXISTS(SELECT 1 FROM reservation_days) GROUP BY host_id,end_at/86400
CREATE TABLE IF NOT EXISTS item_changes (seq INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL, id TEXT NOT NULL)
SELECT sql FROM sqlite_master WHERE type='trigger' AND name='item_changes_insert'
-- answer: [["CREATE TRIGGER item_changes_insert AFTER INSERT ON items BEGIN INSERT INTO item_changes(kind,id) VALUES(NEW.kind,NEW.id); END"]]
SELECT sql FROM sqlite_master WHERE type='trigger' AND name='item_changes_update'
-- answer: [["CREATE TRIGGER item_changes_update AFTER UPDATE ON items BEGIN INSERT INTO item_changes(kind,id) VALUES(OLD.kind,OLD.id); INSERT INTO item_changes(kind,id) SELECT NEW.kind,NEW.id WHERE NEW.kind IS NOT OLD.kind OR NEW.id IS NOT OLD.id; END"]]
SELECT sql FROM sqlite_master WHERE type='trigger' AND name='item_changes_delete'
-- answer: [["CREATE TRIGGER item_changes_delete AFTER DELETE ON items BEGIN INSERT INTO item_changes(kind,id) VALUES(OLD.kind,OLD.id); END"]]
SELECT sql FROM sqlite_master WHERE type='trigger' AND name='item_changes_prune'
-- answer: [["CREATE TRIGGER item_changes_prune AFTER INSERT ON item_changes WHEN NEW.seq%1024=0 BEGIN DELETE FROM item_changes WHERE seq<=NEW.seq-32768; END"]]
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
-- answer: [["demo"]]
INSERT INTO items(kind,id,body) VALUES('environment','mode','demo') ON CONFLICT(kind,id) DO NOTHING
-- serving
SELECT (SELECT seq FROM sqlite_sequence WHERE name='item_changes'),c.seq,c.kind,c.id FROM (SELECT 1) LEFT JOIN (SELECT seq,kind,id FROM item_changes ORDER BY seq DESC LIMIT 1) AS c
-- answer: [["${at1}","${at1}","*","*"]]
-- hand: INSERT INTO items(kind,id,body) VALUES('catatan-luar','h-release','{}')
SELECT (SELECT seq FROM sqlite_sequence WHERE name='item_changes'),c.seq,c.kind,c.id FROM (SELECT 1) LEFT JOIN (SELECT seq,kind,id FROM item_changes WHERE seq>=${at1} ORDER BY seq LIMIT 4098) AS c ORDER BY c.seq
-- answer: [["${at2}","${at1}","*","*"],["${at2}","${at2}","catatan-luar","h-release"]]
SELECT (SELECT seq FROM sqlite_sequence WHERE name='item_changes'),c.seq,c.kind,c.id FROM (SELECT 1) LEFT JOIN (SELECT seq,kind,id FROM item_changes WHERE seq>=${at1} ORDER BY seq LIMIT 4098) AS c ORDER BY c.seq
-- answer: [["${at3}","${at1}","*","*"],["${at3}","${at3}","catatan-luar","h-release"]]
-- hand: DELETE FROM items WHERE id='h-release'
SELECT (SELECT seq FROM sqlite_sequence WHERE name='item_changes'),c.seq,c.kind,c.id FROM (SELECT 1) LEFT JOIN (SELECT seq,kind,id FROM item_changes WHERE seq>=${at3} ORDER BY seq LIMIT 4098) AS c ORDER BY c.seq
-- answer: [["${at4}","${at3}","catatan-luar","h-release"],["${at4}","${at4}","catatan-luar","h-release"]]
SELECT (SELECT seq FROM sqlite_sequence WHERE name='item_changes'),c.seq,c.kind,c.id FROM (SELECT 1) LEFT JOIN (SELECT seq,kind,id FROM item_changes WHERE seq>=${at3} ORDER BY seq LIMIT 4098) AS c ORDER BY c.seq
-- answer: [["${at5}","${at3}","catatan-luar","h-release"],["${at5}","${at5}","catatan-luar","h-release"]]
SELECT (SELECT seq FROM sqlite_sequence WHERE name='item_changes'),c.seq,c.kind,c.id FROM (SELECT 1) LEFT JOIN (SELECT seq,kind,id FROM item_changes WHERE seq>=${at5} ORDER BY seq LIMIT 4098) AS c ORDER BY c.seq
-- answer: [["${at6}","${at6}","catatan-luar","h-release"]]
