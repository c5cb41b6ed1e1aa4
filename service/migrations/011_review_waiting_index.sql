-- Review's page lists the transactions waiting on their own oldest first, a page at a time.
-- The index of waiting transactions now holds their date, so the page is read in its order from
-- the rows that wait; without it the page walked every transaction of the budget by date.
DROP INDEX transactions_waiting;
CREATE INDEX transactions_waiting ON transactions(budget_id, review, date) WHERE review IS NOT NULL;
