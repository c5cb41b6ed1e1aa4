-- 011_review_waiting_index.sql in PostgreSQL, the page's order (date, id) whole in the index.
DROP INDEX transactions_waiting;
CREATE INDEX transactions_waiting ON transactions(budget_id, review, date, id) WHERE review IS NOT NULL;
