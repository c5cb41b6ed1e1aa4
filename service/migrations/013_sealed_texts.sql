-- Everything that came from a statement or a person's typing is sealed like payees are: import
-- messages, statistics, column choices and layouts (which hold a statement's headings), planned
-- items' names and match words, account banks and the people log. SQL cannot seal, so the
-- service's code step for this migration (seal_texts in store/sql_store.cpp) turns each such
-- column into a sealed BLOB of the same name, in the same transaction as this file:
--   ALTER TABLE t ADD COLUMN c_sealed BLOB; (each row sealed); ALTER TABLE t DROP COLUMN c;
--   ALTER TABLE t RENAME COLUMN c_sealed TO c;
-- and remakes column_layouts with a keyed hash of the signature as its unique key.

-- Every money field now shares one limit (GBP 1,000,000,000.00); a month amount set before
-- above it could only overflow the month's totals.
UPDATE month_amounts SET amount = 100000000000 WHERE amount > 100000000000;
