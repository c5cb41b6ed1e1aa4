-- 012_review_proposals_index.sql in PostgreSQL, the page's order (at, id) whole in the index.
DROP INDEX changes_waiting;
CREATE INDEX changes_waiting ON changes(budget_id, status, at, id) WHERE status = 'proposed';
