-- The AI keeps each budget's trained classifier in memory between passes and checks before
-- every pass that it still learned from what the budget holds. What it learns from is the
-- categorised transactions (their texts, amount, category, who chose it, whether a transfer)
-- and the categories; any change to them here, by whichever instance or person, moves the
-- budget's count on. A transaction added with no category changes nothing it learns from.
CREATE TABLE classifier_stamps (
  budget_id  INTEGER PRIMARY KEY,
  changes    INTEGER NOT NULL DEFAULT 0
);

CREATE TRIGGER classifier_example_added AFTER INSERT ON transactions
  WHEN NEW.category_id IS NOT NULL BEGIN
  INSERT INTO classifier_stamps (budget_id, changes) VALUES (NEW.budget_id, 1)
    ON CONFLICT (budget_id) DO UPDATE SET changes = changes + 1;
END;

CREATE TRIGGER classifier_example_changed AFTER UPDATE ON transactions
  WHEN (OLD.category_id IS NOT NULL OR NEW.category_id IS NOT NULL)
   AND (OLD.category_id IS NOT NEW.category_id OR OLD.cat_source IS NOT NEW.cat_source
        OR OLD.transfer_id IS NOT NEW.transfer_id OR OLD.amount IS NOT NEW.amount
        OR OLD.payee IS NOT NEW.payee OR OLD.description IS NOT NEW.description) BEGIN
  INSERT INTO classifier_stamps (budget_id, changes) VALUES (NEW.budget_id, 1)
    ON CONFLICT (budget_id) DO UPDATE SET changes = changes + 1;
END;

CREATE TRIGGER classifier_example_removed AFTER DELETE ON transactions
  WHEN OLD.category_id IS NOT NULL BEGIN
  INSERT INTO classifier_stamps (budget_id, changes) VALUES (OLD.budget_id, 1)
    ON CONFLICT (budget_id) DO UPDATE SET changes = changes + 1;
END;

CREATE TRIGGER classifier_category_added AFTER INSERT ON categories BEGIN
  INSERT INTO classifier_stamps (budget_id, changes) VALUES (NEW.budget_id, 1)
    ON CONFLICT (budget_id) DO UPDATE SET changes = changes + 1;
END;

CREATE TRIGGER classifier_category_changed AFTER UPDATE ON categories BEGIN
  INSERT INTO classifier_stamps (budget_id, changes) VALUES (NEW.budget_id, 1)
    ON CONFLICT (budget_id) DO UPDATE SET changes = changes + 1;
END;

CREATE TRIGGER classifier_category_removed AFTER DELETE ON categories BEGIN
  INSERT INTO classifier_stamps (budget_id, changes) VALUES (OLD.budget_id, 1)
    ON CONFLICT (budget_id) DO UPDATE SET changes = changes + 1;
END;

-- The pass reads what it has not seen in date order from the rows that wait for it (the index
-- held only the budget, so the rows were sorted after); the id ends it unsaid, as the rowid.
DROP INDEX transactions_unseen;
CREATE INDEX transactions_unseen ON transactions(budget_id, date) WHERE ai_seen = 0;
