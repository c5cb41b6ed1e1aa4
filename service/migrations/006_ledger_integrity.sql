-- Rows a later statement held too: when an import skips a row as already in the account, it
-- claims the transaction, so undoing the import that added it hands the row over instead of
-- removing what the later statement still shows.
CREATE TABLE import_claims (
  import_id       INTEGER NOT NULL REFERENCES imports(id) ON DELETE CASCADE,
  transaction_id  INTEGER NOT NULL REFERENCES transactions(id) ON DELETE CASCADE,
  PRIMARY KEY (import_id, transaction_id)
) WITHOUT ROWID;
CREATE INDEX import_claims_by_transaction ON import_claims(transaction_id, import_id);

-- Changes about one target, in time order, answered from the index alone.
DROP INDEX changes_by_target;
CREATE INDEX changes_by_target ON changes(budget_id, target, target_id, at, id, status);

-- What the AI's pass still has to look at, per budget: the work a stop left is resumed from it.
CREATE INDEX transactions_unseen ON transactions(budget_id) WHERE ai_seen = 0;

-- Mending what older versions left behind. A proposal about a transaction that is gone can never
-- be answered: it is withdrawn. Other changes about a gone transaction are removed, except the
-- approved removal of a duplicate copy, which is the record of that removal.
UPDATE changes SET status = 'rejected', decided_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now')
  WHERE status = 'proposed' AND target = 'transaction'
    AND NOT EXISTS (SELECT 1 FROM transactions t WHERE t.id = CAST(changes.target_id AS INTEGER));
DELETE FROM changes
  WHERE target = 'transaction' AND status != 'rejected'
    AND NOT (kind = 'duplicate' AND status = 'approved')
    AND NOT EXISTS (SELECT 1 FROM transactions t WHERE t.id = CAST(changes.target_id AS INTEGER));
-- A transfer never needs a category: one left waiting for one is not waiting any more.
UPDATE transactions SET review = NULL WHERE review = 'category' AND transfer_id IS NOT NULL;
-- A pair the AI linked whose other side was removed (a duplicate copy taken away by the AI's own
-- removal, which left the pair behind): the side left is a plain transaction again.
UPDATE transactions SET transfer_id = NULL
  WHERE transfer_id IN (SELECT f.id FROM transfers f WHERE f.created_by = 'ai'
                          AND (SELECT COUNT(*) FROM transactions o WHERE o.transfer_id = f.id) < 2);
DELETE FROM transfers WHERE NOT EXISTS (SELECT 1 FROM transactions t WHERE t.transfer_id = transfers.id);
