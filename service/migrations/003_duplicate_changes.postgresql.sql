-- 003_duplicate_changes.sql in PostgreSQL, which alters the CHECK constraint in place.
ALTER TABLE changes DROP CONSTRAINT changes_kind_check,
  ADD CONSTRAINT changes_kind_check CHECK (kind IN ('categorise', 'match', 'transfer', 'budget_move',
    'planned_new', 'planned_update', 'unexpected', 'rule_learned', 'verify', 'summary', 'duplicate'));
