-- The service's own sign-in: people who sign in with a password here, their sign-ins at the
-- built-in provider, the single-use codes it hands out, and invitations to household budgets.
-- Every code and token is kept only as a hash.

-- A person who signs in with a password here (users.subject is "local|{sub}").
CREATE TABLE logins (
  user_id        INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
  sub            TEXT NOT NULL UNIQUE,
  email          TEXT NOT NULL UNIQUE COLLATE NOCASE,
  password_hash  TEXT NOT NULL,            -- Argon2id, in libsodium's self-describing form
  created_at     TEXT NOT NULL,
  changed_at     TEXT NOT NULL
);

-- Signed in at the built-in provider's pages (its own cookie), apart from the app's sessions.
CREATE TABLE id_sessions (
  id          INTEGER PRIMARY KEY,
  user_id     INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  token_hash  BLOB NOT NULL UNIQUE,
  created_at  TEXT NOT NULL,
  expires_at  TEXT NOT NULL
);
CREATE INDEX id_sessions_by_user ON id_sessions(user_id);

-- Which provider sign-in an app session came from, so signing out ends both.
CREATE TABLE session_origins (
  session_id     INTEGER PRIMARY KEY REFERENCES sessions(id) ON DELETE CASCADE,
  id_session_id  INTEGER NOT NULL REFERENCES id_sessions(id) ON DELETE CASCADE
);

-- Authorization codes: single use, short-lived, bound to the client, the redirect address and
-- the PKCE challenge.
CREATE TABLE auth_codes (
  code_hash      BLOB PRIMARY KEY,
  user_id        INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  id_session_id  INTEGER REFERENCES id_sessions(id) ON DELETE SET NULL,
  client_id      TEXT NOT NULL,
  redirect_uri   TEXT NOT NULL,
  challenge      TEXT NOT NULL,
  nonce          TEXT,
  expires_at     TEXT NOT NULL
) WITHOUT ROWID;

-- Password reset codes, printed to the service's log or given by an owner.
CREATE TABLE reset_codes (
  code_hash   BLOB PRIMARY KEY,
  user_id     INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  expires_at  TEXT NOT NULL
) WITHOUT ROWID;

CREATE TABLE invitations (
  id          INTEGER PRIMARY KEY,
  budget_id   INTEGER NOT NULL REFERENCES budgets(id) ON DELETE CASCADE,
  code_hash   BLOB NOT NULL UNIQUE,
  role        TEXT NOT NULL CHECK (role IN ('admin', 'member')),
  made_by     INTEGER REFERENCES users(id) ON DELETE SET NULL,
  made_at     TEXT NOT NULL,
  expires_at  TEXT NOT NULL,
  used_by     INTEGER REFERENCES users(id) ON DELETE SET NULL,
  used_at     TEXT
);
CREATE INDEX invitations_by_budget ON invitations(budget_id);

-- What happened to a budget's people, for its people page.
CREATE TABLE people_log (
  id         INTEGER PRIMARY KEY,
  budget_id  INTEGER NOT NULL REFERENCES budgets(id) ON DELETE CASCADE,
  at         TEXT NOT NULL,
  text       TEXT NOT NULL
);
CREATE INDEX people_log_by_budget ON people_log(budget_id, at);
