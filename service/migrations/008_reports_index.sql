-- The reports sum years of transactions by day and category, transfers left out. An index of
-- the rows that are not transfers, holding every column that read uses (transfer_id too, so
-- the index alone shows the condition), answers it without reading a table row each.
-- Numbered 008: other branches were adding 006 and 007 at the time.
CREATE INDEX transactions_for_reports ON transactions(budget_id, date, category_id, amount, transfer_id)
  WHERE transfer_id IS NULL;
