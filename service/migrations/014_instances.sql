-- What several service instances on one database share, so none of it lives in one process's
-- memory.

-- A budget whose AI pass is wanted: the row is written with the transactions that want it and
-- taken by one instance at a time; it goes when a pass has seen everything.
CREATE TABLE pass_queue (
  budget_id  BIGINT PRIMARY KEY REFERENCES budgets(id) ON DELETE CASCADE,
  posted_at  TEXT NOT NULL
);

-- Each budget's generation of passes: undoing an import moves it on, and a pass that began in an
-- older generation stops at its next unit, whichever instance runs it.
CREATE TABLE pass_generations (
  budget_id   BIGINT PRIMARY KEY REFERENCES budgets(id) ON DELETE CASCADE,
  generation  BIGINT NOT NULL DEFAULT 0
);

-- Failed sign-in attempts, by a hash of their key (an account's email or an address).
CREATE TABLE sign_in_failures (
  key_hash  BLOB PRIMARY KEY,
  failures  BIGINT NOT NULL,
  last_at   BIGINT NOT NULL                -- seconds since 1970
);

-- The periodic work's last turn (daily notes, housekeeping): the period it was done for.
CREATE TABLE periodic_runs (
  name    TEXT PRIMARY KEY,
  period  TEXT NOT NULL
);

-- A keyed hash of a fixed text, made with the sealing key: an instance started with another
-- key than the others is refused before it seals anything the others cannot open (PostgreSQL).
CREATE TABLE key_check (
  check_hash  BLOB NOT NULL
);

-- When an import began reading: one an instance left reading long ago was cut off by its stop.
ALTER TABLE imports ADD COLUMN reading_since TEXT;
