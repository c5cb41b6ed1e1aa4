-- Review's count kept as it changes, so Home and the frame's poll cost the same with 10 or
-- 10,000 things waiting. Each transaction counts the proposals about it that wait in Review;
-- each budget counts its waiting proposals and its transactions that wait on their own (they
-- need a category, have none, are no transfer and no proposal covers them). Triggers keep both
-- whoever writes; Review's page reads the same condition directly, and the tests hold the two
-- together.
ALTER TABLE transactions ADD COLUMN proposals INTEGER NOT NULL DEFAULT 0;
UPDATE transactions SET proposals = (
    SELECT COUNT(*) FROM changes c WHERE c.budget_id = transactions.budget_id
      AND c.target = 'transaction' AND c.target_id = CAST(transactions.id AS TEXT)
      AND c.status = 'proposed')
  WHERE id IN (SELECT CAST(target_id AS INTEGER) FROM changes
               WHERE status = 'proposed' AND target = 'transaction');

CREATE TABLE review_counts (
  budget_id  INTEGER PRIMARY KEY REFERENCES budgets(id) ON DELETE CASCADE,
  proposed   INTEGER NOT NULL DEFAULT 0,
  waiting    INTEGER NOT NULL DEFAULT 0
);
INSERT INTO review_counts (budget_id, proposed, waiting)
  SELECT b.id,
         (SELECT COUNT(*) FROM changes c WHERE c.budget_id = b.id AND c.status = 'proposed'),
         (SELECT COUNT(*) FROM transactions t WHERE t.budget_id = b.id AND t.review IS 'category'
            AND t.category_id IS NULL AND t.transfer_id IS NULL AND t.proposals = 0)
  FROM budgets b;

CREATE TRIGGER review_change_added AFTER INSERT ON changes WHEN NEW.status = 'proposed' BEGIN
  INSERT INTO review_counts (budget_id, proposed) VALUES (NEW.budget_id, 1)
    ON CONFLICT (budget_id) DO UPDATE SET proposed = proposed + 1;
  UPDATE transactions SET proposals = proposals + 1
    WHERE NEW.target = 'transaction' AND id = CAST(NEW.target_id AS INTEGER)
      AND budget_id = NEW.budget_id;
END;

CREATE TRIGGER review_change_removed AFTER DELETE ON changes WHEN OLD.status = 'proposed' BEGIN
  UPDATE review_counts SET proposed = proposed - 1 WHERE budget_id = OLD.budget_id;
  UPDATE transactions SET proposals = proposals - 1
    WHERE OLD.target = 'transaction' AND id = CAST(OLD.target_id AS INTEGER)
      AND budget_id = OLD.budget_id;
END;

CREATE TRIGGER review_change_answered AFTER UPDATE OF status ON changes
  WHEN (OLD.status = 'proposed') != (NEW.status = 'proposed') BEGIN
  INSERT INTO review_counts (budget_id, proposed)
    VALUES (NEW.budget_id, CASE WHEN NEW.status = 'proposed' THEN 1 ELSE -1 END)
    ON CONFLICT (budget_id) DO UPDATE SET proposed = proposed + excluded.proposed;
  UPDATE transactions SET proposals = proposals + (CASE WHEN NEW.status = 'proposed' THEN 1 ELSE -1 END)
    WHERE NEW.target = 'transaction' AND id = CAST(NEW.target_id AS INTEGER)
      AND budget_id = NEW.budget_id;
END;

CREATE TRIGGER review_transaction_added AFTER INSERT ON transactions
  WHEN NEW.review IS 'category' AND NEW.category_id IS NULL AND NEW.transfer_id IS NULL
    AND NEW.proposals = 0 BEGIN
  INSERT INTO review_counts (budget_id, waiting) VALUES (NEW.budget_id, 1)
    ON CONFLICT (budget_id) DO UPDATE SET waiting = waiting + 1;
END;

CREATE TRIGGER review_transaction_removed AFTER DELETE ON transactions
  WHEN OLD.review IS 'category' AND OLD.category_id IS NULL AND OLD.transfer_id IS NULL
    AND OLD.proposals = 0 BEGIN
  UPDATE review_counts SET waiting = waiting - 1 WHERE budget_id = OLD.budget_id;
END;

CREATE TRIGGER review_transaction_changed
  AFTER UPDATE OF review, category_id, transfer_id, proposals ON transactions
  WHEN (OLD.review IS 'category' AND OLD.category_id IS NULL AND OLD.transfer_id IS NULL
          AND OLD.proposals = 0)
    != (NEW.review IS 'category' AND NEW.category_id IS NULL AND NEW.transfer_id IS NULL
          AND NEW.proposals = 0) BEGIN
  INSERT INTO review_counts (budget_id, waiting)
    VALUES (NEW.budget_id, CASE WHEN NEW.review IS 'category' AND NEW.category_id IS NULL
                                 AND NEW.transfer_id IS NULL AND NEW.proposals = 0
                                THEN 1 ELSE -1 END)
    ON CONFLICT (budget_id) DO UPDATE SET waiting = waiting + excluded.waiting;
END;
