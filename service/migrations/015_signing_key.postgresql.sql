-- The built-in sign-in's private signing key, sealed like every secret, so the data folder alone
-- cannot sign anyone in, and instances on one database sign with one key. One row at most.
-- (015_signing_key.sql in PostgreSQL's types.)
CREATE TABLE signing_keys (
  id           BIGINT PRIMARY KEY CHECK (id = 1),
  private_key  BYTEA NOT NULL,
  created_at   TEXT NOT NULL
);
