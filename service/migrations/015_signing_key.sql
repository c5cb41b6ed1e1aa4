-- The built-in sign-in's private signing key, sealed like every secret, so the data folder alone
-- cannot sign anyone in, and instances on one database sign with one key. One row at most.
CREATE TABLE signing_keys (
  id           INTEGER PRIMARY KEY CHECK (id = 1),
  private_key  BLOB NOT NULL,
  created_at   TEXT NOT NULL
);
