-- 010_transaction_removals.sql in PostgreSQL: the same count, kept by a plpgsql trigger.
CREATE TABLE transaction_removals (
  budget_id  BIGINT PRIMARY KEY,
  removed    BIGINT NOT NULL DEFAULT 0
);

CREATE FUNCTION transaction_removed() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  INSERT INTO transaction_removals AS r (budget_id, removed) VALUES (OLD.budget_id, 1)
    ON CONFLICT (budget_id) DO UPDATE SET removed = r.removed + 1;
  RETURN NULL;
END $$;

CREATE TRIGGER transaction_removed AFTER DELETE ON transactions
  FOR EACH ROW EXECUTE FUNCTION transaction_removed();
