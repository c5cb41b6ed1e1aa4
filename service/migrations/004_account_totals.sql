-- Running totals per account, kept by triggers so every writer of transactions (imports,
-- entry, undo) keeps balances right without knowing about them, and the accounts list reads
-- one row per account instead of summing every transaction.
CREATE TABLE account_totals (
  account_id  INTEGER PRIMARY KEY REFERENCES accounts(id) ON DELETE CASCADE,
  total       INTEGER NOT NULL DEFAULT 0,
  n           INTEGER NOT NULL DEFAULT 0
);

INSERT INTO account_totals (account_id, total, n)
  SELECT account_id, SUM(amount), COUNT(*) FROM transactions GROUP BY account_id;

CREATE TRIGGER account_totals_insert AFTER INSERT ON transactions BEGIN
  INSERT INTO account_totals (account_id, total, n) VALUES (NEW.account_id, NEW.amount, 1)
    ON CONFLICT (account_id) DO UPDATE SET total = total + NEW.amount, n = n + 1;
END;

CREATE TRIGGER account_totals_delete AFTER DELETE ON transactions BEGIN
  UPDATE account_totals SET total = total - OLD.amount, n = n - 1 WHERE account_id = OLD.account_id;
END;

CREATE TRIGGER account_totals_update AFTER UPDATE OF account_id, amount ON transactions BEGIN
  UPDATE account_totals SET total = total - OLD.amount, n = n - 1 WHERE account_id = OLD.account_id;
  INSERT INTO account_totals (account_id, total, n) VALUES (NEW.account_id, NEW.amount, 1)
    ON CONFLICT (account_id) DO UPDATE SET total = total + NEW.amount, n = n + 1;
END;
