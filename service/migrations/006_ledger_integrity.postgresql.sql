-- 006_ledger_integrity.sql in PostgreSQL. Its mending of what older versions left behind has
-- nothing to mend here: no PostgreSQL database predates this version.
CREATE TABLE import_claims (
  import_id       BIGINT NOT NULL REFERENCES imports(id) ON DELETE CASCADE,
  transaction_id  BIGINT NOT NULL REFERENCES transactions(id) ON DELETE CASCADE,
  PRIMARY KEY (import_id, transaction_id)
);
CREATE INDEX import_claims_by_transaction ON import_claims(transaction_id, import_id);

DROP INDEX changes_by_target;
CREATE INDEX changes_by_target ON changes(budget_id, target, target_id, at, id, status);

CREATE INDEX transactions_unseen ON transactions(budget_id) WHERE ai_seen = 0;
