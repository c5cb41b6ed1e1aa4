-- The plan's pages read every payment of every planned item (its due date, date and amount):
-- an index holding those columns lets that read the index alone, not one table row a payment.
DROP INDEX transactions_by_planned;
CREATE INDEX transactions_by_planned ON transactions(planned_id, planned_date, date, amount);
