-- Possible duplicates found while importing a statement wait in Review as changes of their own
-- kind, so the change log accepts the kind `duplicate`. SQLite cannot alter a CHECK constraint:
-- the table is made again with the same columns and indexes.
CREATE TABLE changes_new (
  id           INTEGER PRIMARY KEY,
  budget_id    INTEGER NOT NULL REFERENCES budgets(id) ON DELETE CASCADE,
  kind         TEXT NOT NULL CHECK (kind IN ('categorise', 'match', 'transfer', 'budget_move',
                 'planned_new', 'planned_update', 'unexpected', 'rule_learned', 'verify', 'summary',
                 'duplicate')),
  status       TEXT NOT NULL CHECK (status IN ('applied', 'proposed', 'approved', 'rejected', 'undone')),
  actor        TEXT NOT NULL,
  confidence   REAL,
  at           TEXT NOT NULL,
  target       TEXT NOT NULL,
  target_id    TEXT,
  data         BLOB NOT NULL,
  undo         BLOB,
  import_id    INTEGER REFERENCES imports(id) ON DELETE SET NULL,
  decided_by   INTEGER REFERENCES users(id),
  decided_at   TEXT
);
INSERT INTO changes_new SELECT id, budget_id, kind, status, actor, confidence, at, target,
  target_id, data, undo, import_id, decided_by, decided_at FROM changes;
DROP TABLE changes;
ALTER TABLE changes_new RENAME TO changes;
CREATE INDEX changes_by_time ON changes(budget_id, at);
CREATE INDEX changes_waiting ON changes(budget_id, status) WHERE status = 'proposed';
CREATE INDEX changes_by_target ON changes(budget_id, target, target_id);
CREATE INDEX changes_by_import ON changes(import_id);
