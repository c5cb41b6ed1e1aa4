-- 004_account_totals.sql in PostgreSQL: the same running totals, kept by plpgsql triggers.
CREATE TABLE account_totals (
  account_id  BIGINT PRIMARY KEY REFERENCES accounts(id) ON DELETE CASCADE,
  total       BIGINT NOT NULL DEFAULT 0,
  n           BIGINT NOT NULL DEFAULT 0
);

INSERT INTO account_totals (account_id, total, n)
  SELECT account_id, SUM(amount), COUNT(*) FROM transactions GROUP BY account_id;

CREATE FUNCTION account_totals_add(account BIGINT, amount BIGINT) RETURNS void LANGUAGE sql AS $$
  INSERT INTO account_totals AS a (account_id, total, n) VALUES (account, amount, 1)
    ON CONFLICT (account_id) DO UPDATE SET total = a.total + amount, n = a.n + 1;
$$;

CREATE FUNCTION account_totals_kept() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF TG_OP IN ('DELETE', 'UPDATE') THEN
    UPDATE account_totals SET total = total - OLD.amount, n = n - 1 WHERE account_id = OLD.account_id;
  END IF;
  IF TG_OP IN ('INSERT', 'UPDATE') THEN
    PERFORM account_totals_add(NEW.account_id, NEW.amount);
  END IF;
  RETURN NULL;
END $$;

CREATE TRIGGER account_totals_insert AFTER INSERT ON transactions
  FOR EACH ROW EXECUTE FUNCTION account_totals_kept();
CREATE TRIGGER account_totals_delete AFTER DELETE ON transactions
  FOR EACH ROW EXECUTE FUNCTION account_totals_kept();
CREATE TRIGGER account_totals_update AFTER UPDATE OF account_id, amount ON transactions
  FOR EACH ROW EXECUTE FUNCTION account_totals_kept();
