-- The transactions list's search keeps each budget's payees and descriptions opened in memory
-- (they are sealed here), and checks before every search that what it holds is still the
-- budget's: transactions are only ever added or removed as far as their texts go. Adds show in
-- the per-account counts (migration 004); removals are counted here, per budget, whoever
-- removes, so every process that keeps such a copy notices.
CREATE TABLE transaction_removals (
  budget_id  INTEGER PRIMARY KEY,
  removed    INTEGER NOT NULL DEFAULT 0
);

CREATE TRIGGER transaction_removed AFTER DELETE ON transactions BEGIN
  INSERT INTO transaction_removals (budget_id, removed) VALUES (OLD.budget_id, 1)
    ON CONFLICT (budget_id) DO UPDATE SET removed = removed + 1;
END;
