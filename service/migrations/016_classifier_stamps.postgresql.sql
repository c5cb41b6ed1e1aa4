-- 016_classifier_stamps.sql in PostgreSQL: the same count, kept by plpgsql triggers.
CREATE TABLE classifier_stamps (
  budget_id  BIGINT PRIMARY KEY,
  changes    BIGINT NOT NULL DEFAULT 0
);

CREATE FUNCTION classifier_stamp_moved() RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE
  b BIGINT;
BEGIN
  IF TG_OP = 'DELETE' THEN b := OLD.budget_id; ELSE b := NEW.budget_id; END IF;
  INSERT INTO classifier_stamps AS s (budget_id, changes) VALUES (b, 1)
    ON CONFLICT (budget_id) DO UPDATE SET changes = s.changes + 1;
  RETURN NULL;
END $$;

CREATE TRIGGER classifier_example_added AFTER INSERT ON transactions
  FOR EACH ROW WHEN (NEW.category_id IS NOT NULL) EXECUTE FUNCTION classifier_stamp_moved();

CREATE TRIGGER classifier_example_changed AFTER UPDATE ON transactions
  FOR EACH ROW WHEN ((OLD.category_id IS NOT NULL OR NEW.category_id IS NOT NULL)
   AND (OLD.category_id IS DISTINCT FROM NEW.category_id OR OLD.cat_source IS DISTINCT FROM NEW.cat_source
        OR OLD.transfer_id IS DISTINCT FROM NEW.transfer_id OR OLD.amount IS DISTINCT FROM NEW.amount
        OR OLD.payee IS DISTINCT FROM NEW.payee OR OLD.description IS DISTINCT FROM NEW.description))
  EXECUTE FUNCTION classifier_stamp_moved();

CREATE TRIGGER classifier_example_removed AFTER DELETE ON transactions
  FOR EACH ROW WHEN (OLD.category_id IS NOT NULL) EXECUTE FUNCTION classifier_stamp_moved();

CREATE TRIGGER classifier_category_added AFTER INSERT ON categories
  FOR EACH ROW EXECUTE FUNCTION classifier_stamp_moved();
CREATE TRIGGER classifier_category_changed AFTER UPDATE ON categories
  FOR EACH ROW EXECUTE FUNCTION classifier_stamp_moved();
CREATE TRIGGER classifier_category_removed AFTER DELETE ON categories
  FOR EACH ROW EXECUTE FUNCTION classifier_stamp_moved();

-- The pass reads what it has not seen in date order from the rows that wait for it (the index
-- held only the budget, so the rows were sorted after).
DROP INDEX transactions_unseen;
CREATE INDEX transactions_unseen ON transactions(budget_id, date, id) WHERE ai_seen = 0;
