-- Account balances, counts and latest dates are summed from transactions on every accounts
-- list: an index holding all three columns lets that read the index alone.
DROP INDEX transactions_by_account;
CREATE INDEX transactions_by_account ON transactions(account_id, date, amount);
