-- 007_review_counts.sql in PostgreSQL: the same counts, kept by plpgsql triggers with the same
-- conditions (SQLite's `IS 'category'` is IS NOT DISTINCT FROM here).
ALTER TABLE transactions ADD COLUMN proposals BIGINT NOT NULL DEFAULT 0;
UPDATE transactions SET proposals = (
    SELECT COUNT(*) FROM changes c WHERE c.budget_id = transactions.budget_id
      AND c.target = 'transaction' AND c.target_id = CAST(transactions.id AS TEXT)
      AND c.status = 'proposed');

CREATE TABLE review_counts (
  budget_id  BIGINT PRIMARY KEY REFERENCES budgets(id) ON DELETE CASCADE,
  proposed   BIGINT NOT NULL DEFAULT 0,
  waiting    BIGINT NOT NULL DEFAULT 0
);
INSERT INTO review_counts (budget_id, proposed, waiting)
  SELECT b.id,
         (SELECT COUNT(*) FROM changes c WHERE c.budget_id = b.id AND c.status = 'proposed'),
         (SELECT COUNT(*) FROM transactions t WHERE t.budget_id = b.id
            AND t.review IS NOT DISTINCT FROM 'category' AND t.category_id IS NULL
            AND t.transfer_id IS NULL AND t.proposals = 0)
  FROM budgets b;

CREATE FUNCTION review_counts_add(budget BIGINT, proposed_by BIGINT, waiting_by BIGINT)
  RETURNS void LANGUAGE sql AS $$
  INSERT INTO review_counts AS r (budget_id, proposed, waiting) VALUES (budget, proposed_by, waiting_by)
    ON CONFLICT (budget_id) DO UPDATE SET proposed = r.proposed + proposed_by,
                                          waiting = r.waiting + waiting_by;
$$;

-- A change's proposal counts for its budget and, when it is about a transaction, for that one.
CREATE FUNCTION review_change_counted() RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE
  rec changes%ROWTYPE;
  step BIGINT;
BEGIN
  IF TG_OP = 'DELETE' THEN
    rec := OLD;
    step := -1;
  ELSE
    rec := NEW;
    step := CASE WHEN NEW.status = 'proposed' THEN 1 ELSE -1 END;
  END IF;
  IF TG_OP = 'DELETE' THEN  -- a count only goes down where it is kept (as on SQLite)
    UPDATE review_counts SET proposed = proposed - 1 WHERE budget_id = OLD.budget_id;
  ELSE
    PERFORM review_counts_add(rec.budget_id, step, 0);
  END IF;
  IF rec.target = 'transaction' THEN
    UPDATE transactions SET proposals = proposals + step
      WHERE id = CAST(rec.target_id AS BIGINT) AND budget_id = rec.budget_id;
  END IF;
  RETURN NULL;
END $$;

CREATE TRIGGER review_change_added AFTER INSERT ON changes
  FOR EACH ROW WHEN (NEW.status = 'proposed') EXECUTE FUNCTION review_change_counted();
CREATE TRIGGER review_change_removed AFTER DELETE ON changes
  FOR EACH ROW WHEN (OLD.status = 'proposed') EXECUTE FUNCTION review_change_counted();
CREATE TRIGGER review_change_answered AFTER UPDATE OF status ON changes
  FOR EACH ROW WHEN ((OLD.status = 'proposed') <> (NEW.status = 'proposed'))
  EXECUTE FUNCTION review_change_counted();

-- A transaction waiting on its own: it needs a category, has none, is no transfer, and no
-- proposal covers it.
CREATE FUNCTION review_transaction_counted() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF TG_OP = 'INSERT' THEN
    PERFORM review_counts_add(NEW.budget_id, 0, 1);
  ELSIF TG_OP = 'DELETE' THEN
    UPDATE review_counts SET waiting = waiting - 1 WHERE budget_id = OLD.budget_id;
  ELSE
    PERFORM review_counts_add(NEW.budget_id, 0,
      CASE WHEN NEW.review IS NOT DISTINCT FROM 'category' AND NEW.category_id IS NULL
                AND NEW.transfer_id IS NULL AND NEW.proposals = 0 THEN 1 ELSE -1 END);
  END IF;
  RETURN NULL;
END $$;

CREATE TRIGGER review_transaction_added AFTER INSERT ON transactions
  FOR EACH ROW WHEN (NEW.review IS NOT DISTINCT FROM 'category' AND NEW.category_id IS NULL
                     AND NEW.transfer_id IS NULL AND NEW.proposals = 0)
  EXECUTE FUNCTION review_transaction_counted();
CREATE TRIGGER review_transaction_removed AFTER DELETE ON transactions
  FOR EACH ROW WHEN (OLD.review IS NOT DISTINCT FROM 'category' AND OLD.category_id IS NULL
                     AND OLD.transfer_id IS NULL AND OLD.proposals = 0)
  EXECUTE FUNCTION review_transaction_counted();
CREATE TRIGGER review_transaction_changed
  AFTER UPDATE OF review, category_id, transfer_id, proposals ON transactions
  FOR EACH ROW WHEN ((OLD.review IS NOT DISTINCT FROM 'category' AND OLD.category_id IS NULL
                      AND OLD.transfer_id IS NULL AND OLD.proposals = 0)
                 <> (NEW.review IS NOT DISTINCT FROM 'category' AND NEW.category_id IS NULL
                      AND NEW.transfer_id IS NULL AND NEW.proposals = 0))
  EXECUTE FUNCTION review_transaction_counted();
