-- The whole budget schema. Ids are integers inside the store and opaque texts on the wire.
-- Columns of type BLOB marked "sealed" hold text encrypted by the store (nonce and box); callers
-- of the store only ever see plain text. Timestamps are UTC ISO texts; dates are YYYY-MM-DD;
-- money is integer pence.

CREATE TABLE users (
  id          INTEGER PRIMARY KEY,
  subject     TEXT NOT NULL UNIQUE,          -- "{issuer}|{sub}" at the identity provider, or "dev|{name}"
  email       TEXT NOT NULL DEFAULT '',
  name        TEXT NOT NULL DEFAULT '',
  created_at  TEXT NOT NULL
);

-- Only a hash of each session token is kept: a copy of the database signs nobody in.
CREATE TABLE sessions (
  id          INTEGER PRIMARY KEY,
  user_id     INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  token_hash  BLOB NOT NULL UNIQUE,
  label       TEXT NOT NULL DEFAULT '',
  mode        TEXT NOT NULL CHECK (mode IN ('app', 'browser')),
  created_at  TEXT NOT NULL,
  last_used   TEXT NOT NULL,
  expires_at  TEXT NOT NULL
);
CREATE INDEX sessions_by_user ON sessions(user_id);

CREATE TABLE budgets (
  id                INTEGER PRIMARY KEY,
  name              TEXT NOT NULL,
  personal          INTEGER NOT NULL CHECK (personal IN (0, 1)),
  owner_id          INTEGER NOT NULL REFERENCES users(id),
  terms_at          TEXT,                  -- when a manager accepted the terms; NULL: not yet
  terms_by          INTEGER REFERENCES users(id),
  set_up_at         TEXT,                  -- when first-run setup was done; NULL: not yet
  month_start       INTEGER NOT NULL DEFAULT 1 CHECK (month_start BETWEEN 1 AND 28),
  ai_auto           INTEGER NOT NULL DEFAULT 1 CHECK (ai_auto IN (0, 1)),
  ai_threshold      REAL NOT NULL DEFAULT 0.8 CHECK (ai_threshold BETWEEN 0.5 AND 0.99),
  replan            INTEGER NOT NULL DEFAULT 1 CHECK (replan IN (0, 1)),
  summaries         INTEGER NOT NULL DEFAULT 1 CHECK (summaries IN (0, 1)),
  unexpected_pence  INTEGER NOT NULL DEFAULT 5000 CHECK (unexpected_pence >= 0),
  late_days         INTEGER NOT NULL DEFAULT 3 CHECK (late_days BETWEEN 0 AND 14),
  manage_url        TEXT,
  created_at        TEXT NOT NULL
);
-- One personal budget per user.
CREATE UNIQUE INDEX budgets_one_personal ON budgets(owner_id) WHERE personal = 1;

CREATE TABLE members (
  budget_id   INTEGER NOT NULL REFERENCES budgets(id) ON DELETE CASCADE,
  user_id     INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  role        TEXT NOT NULL CHECK (role IN ('owner', 'admin', 'member')),
  joined_at   TEXT NOT NULL,
  PRIMARY KEY (budget_id, user_id)
) WITHOUT ROWID;
CREATE INDEX members_by_user ON members(user_id, budget_id);

CREATE TABLE accounts (
  id             INTEGER PRIMARY KEY,
  budget_id      INTEGER NOT NULL REFERENCES budgets(id) ON DELETE CASCADE,
  name           BLOB NOT NULL,           -- sealed
  kind           TEXT NOT NULL CHECK (kind IN ('current', 'savings', 'credit', 'cash', 'loan')),
  bank           TEXT NOT NULL DEFAULT '',
  opening_pence  INTEGER NOT NULL DEFAULT 0,
  opening_date   TEXT NOT NULL,
  archived       INTEGER NOT NULL DEFAULT 0 CHECK (archived IN (0, 1)),
  created_at     TEXT NOT NULL
);
CREATE INDEX accounts_by_budget ON accounts(budget_id);

CREATE TABLE category_groups (
  id          INTEGER PRIMARY KEY,
  budget_id   INTEGER NOT NULL REFERENCES budgets(id) ON DELETE CASCADE,
  name        TEXT NOT NULL,
  position    INTEGER NOT NULL,            -- display order
  created_at  TEXT NOT NULL
);
CREATE UNIQUE INDEX category_groups_name ON category_groups(budget_id, name COLLATE NOCASE);

CREATE TABLE categories (
  id          INTEGER PRIMARY KEY,
  budget_id   INTEGER NOT NULL REFERENCES budgets(id) ON DELETE CASCADE,
  group_id    INTEGER REFERENCES category_groups(id) ON DELETE SET NULL,
  name        TEXT NOT NULL,
  kind        TEXT NOT NULL CHECK (kind IN ('expense', 'income')),
  flexible    INTEGER NOT NULL DEFAULT 1 CHECK (flexible IN (0, 1)),
  protected   INTEGER NOT NULL DEFAULT 0 CHECK (protected IN (0, 1)),
  priority    INTEGER NOT NULL DEFAULT 100,
  archived    INTEGER NOT NULL DEFAULT 0 CHECK (archived IN (0, 1)),
  position    INTEGER NOT NULL,            -- display order within the budget
  created_at  TEXT NOT NULL
);
CREATE UNIQUE INDEX categories_name ON categories(budget_id, name COLLATE NOCASE);

-- A statement upload and everything needed to finish, check or undo it.
CREATE TABLE imports (
  id                  INTEGER PRIMARY KEY,
  budget_id           INTEGER NOT NULL REFERENCES budgets(id) ON DELETE CASCADE,
  account_id          INTEGER NOT NULL REFERENCES accounts(id),
  filename            BLOB NOT NULL,       -- sealed
  kind                TEXT NOT NULL,       -- csv, ofx, qif, pdf, …
  status              TEXT NOT NULL CHECK (status IN
                        ('reading', 'mapping', 'check', 'done', 'failed', 'undone', 'discarded')),
  message             TEXT NOT NULL DEFAULT '',
  file                BLOB,                -- sealed; the uploaded bytes, NULL once purged
  file_sha256         BLOB,                -- to spot the same file uploaded twice
  layout_signature    TEXT,                -- the column layout's signature (spreadsheet files)
  mapping             TEXT,                -- JSON: column choices used or suggested
  pending             BLOB,                -- sealed JSON: rows read but not yet added (check, mapping)
  stats               TEXT,                -- JSON: Import stats
  statement_opening   INTEGER,
  statement_closing   INTEGER,
  statement_date      TEXT,                -- the date of the closing balance
  account_start       TEXT,                -- JSON: the account's opening before the import moved it
  created_by          INTEGER REFERENCES users(id),
  created_at          TEXT NOT NULL,
  finished_at         TEXT
);
CREATE INDEX imports_by_budget ON imports(budget_id, created_at);

-- Column choices remembered per layout signature, so a bank's next statement reads itself.
CREATE TABLE column_layouts (
  id          INTEGER PRIMARY KEY,
  budget_id   INTEGER NOT NULL REFERENCES budgets(id) ON DELETE CASCADE,
  signature   TEXT NOT NULL,
  mapping     TEXT NOT NULL,               -- JSON
  account_id  INTEGER REFERENCES accounts(id) ON DELETE SET NULL,
  used_at     TEXT NOT NULL,
  UNIQUE (budget_id, signature)
);

CREATE TABLE planned (
  id             INTEGER PRIMARY KEY,
  budget_id      INTEGER NOT NULL REFERENCES budgets(id) ON DELETE CASCADE,
  name           TEXT NOT NULL,
  amount         INTEGER NOT NULL,         -- signed: money in positive
  freq           TEXT NOT NULL CHECK (freq IN
                   ('once', 'weekly', 'fortnightly', 'four_weekly', 'monthly', 'quarterly', 'yearly')),
  start_date     TEXT NOT NULL,
  end_date       TEXT,
  day            INTEGER CHECK (day IS NULL OR day = -1 OR day BETWEEN 1 AND 31),
  last_working   INTEGER NOT NULL DEFAULT 0 CHECK (last_working IN (0, 1)),
  shift          TEXT NOT NULL DEFAULT 'none' CHECK (shift IN ('none', 'before', 'after')),
  category_id    INTEGER REFERENCES categories(id) ON DELETE SET NULL,
  account_id     INTEGER REFERENCES accounts(id) ON DELETE SET NULL,
  match_text     TEXT NOT NULL DEFAULT '',
  tolerance_pct  REAL NOT NULL DEFAULT 10 CHECK (tolerance_pct >= 0),
  active         INTEGER NOT NULL DEFAULT 1 CHECK (active IN (0, 1)),
  created_by     TEXT NOT NULL DEFAULT 'user',   -- 'user' or 'ai'
  created_at     TEXT NOT NULL,
  updated_at     TEXT NOT NULL
);
CREATE INDEX planned_by_budget ON planned(budget_id);

-- Pairs of transactions that are one movement of money between the user's own accounts.
CREATE TABLE transfers (
  id          INTEGER PRIMARY KEY,
  budget_id   INTEGER NOT NULL REFERENCES budgets(id) ON DELETE CASCADE,
  created_by  TEXT NOT NULL DEFAULT 'user',      -- 'user' or 'ai'
  created_at  TEXT NOT NULL
);

CREATE TABLE transactions (
  id              INTEGER PRIMARY KEY,
  budget_id       INTEGER NOT NULL REFERENCES budgets(id) ON DELETE CASCADE,
  account_id      INTEGER NOT NULL REFERENCES accounts(id),
  date            TEXT NOT NULL,
  amount          INTEGER NOT NULL,              -- signed pence: money in positive
  payee           BLOB NOT NULL,                 -- sealed
  description     BLOB NOT NULL,                 -- sealed
  memo            BLOB,                          -- sealed; the user's note, NULL: none
  payee_key       BLOB,                          -- keyed hash of the normalised payee (learned payees)
  fingerprint     BLOB,                          -- keyed hash for duplicate detection
  category_id     INTEGER REFERENCES categories(id) ON DELETE SET NULL,
  cat_source      TEXT CHECK (cat_source IN ('ai', 'rule', 'plan', 'user')),
  cat_confidence  REAL,
  transfer_id     INTEGER REFERENCES transfers(id) ON DELETE SET NULL,
  planned_id      INTEGER REFERENCES planned(id) ON DELETE SET NULL,
  planned_date    TEXT,
  review          TEXT,                          -- why it waits in Review; NULL: nothing waits
  source          TEXT NOT NULL CHECK (source IN ('import', 'manual')),
  import_id       INTEGER REFERENCES imports(id) ON DELETE SET NULL,
  import_row      INTEGER,                       -- its row in the statement
  statement_balance INTEGER,                     -- the running balance the statement printed
  ai_seen         INTEGER NOT NULL DEFAULT 0 CHECK (ai_seen IN (0, 1)),   -- the AI's passes ran
  created_by      INTEGER REFERENCES users(id),
  created_at      TEXT NOT NULL,
  updated_at      TEXT NOT NULL
);
CREATE INDEX transactions_by_date ON transactions(budget_id, date);
CREATE INDEX transactions_by_account ON transactions(account_id, date);
CREATE INDEX transactions_by_category ON transactions(category_id, date);
CREATE INDEX transactions_by_import ON transactions(import_id);
CREATE INDEX transactions_by_planned ON transactions(planned_id, planned_date);
CREATE INDEX transactions_by_transfer ON transactions(transfer_id);
CREATE INDEX transactions_by_fingerprint ON transactions(budget_id, fingerprint);
CREATE INDEX transactions_by_payee_key ON transactions(budget_id, payee_key);
CREATE INDEX transactions_waiting ON transactions(budget_id, review) WHERE review IS NOT NULL;

-- A category's amount for one budget month; without a row the plan's expectation stands.
CREATE TABLE month_amounts (
  budget_id    INTEGER NOT NULL REFERENCES budgets(id) ON DELETE CASCADE,
  category_id  INTEGER NOT NULL REFERENCES categories(id) ON DELETE CASCADE,
  month        TEXT NOT NULL,                    -- month key YYYY-MM
  amount       INTEGER NOT NULL CHECK (amount >= 0),
  set_by       TEXT NOT NULL CHECK (set_by IN ('user', 'ai')),
  set_by_user  INTEGER REFERENCES users(id),
  updated_at   TEXT NOT NULL,
  PRIMARY KEY (category_id, month)
) WITHOUT ROWID;
CREATE INDEX month_amounts_by_budget ON month_amounts(budget_id, month);

-- Everything the AI, plan matching and rules did or propose, with what undoing it needs.
CREATE TABLE changes (
  id           INTEGER PRIMARY KEY,
  budget_id    INTEGER NOT NULL REFERENCES budgets(id) ON DELETE CASCADE,
  kind         TEXT NOT NULL CHECK (kind IN ('categorise', 'match', 'transfer', 'budget_move',
                 'planned_new', 'planned_update', 'unexpected', 'rule_learned', 'verify', 'summary')),
  status       TEXT NOT NULL CHECK (status IN ('applied', 'proposed', 'approved', 'rejected', 'undone')),
  actor        TEXT NOT NULL,                    -- 'ai', 'plan', 'rule', 'check', …
  confidence   REAL,
  at           TEXT NOT NULL,
  target       TEXT NOT NULL,                    -- 'transaction', 'planned', 'month', 'account', …
  target_id    TEXT,
  data         BLOB NOT NULL,                    -- sealed JSON: summary, reason, kind details
  undo         BLOB,                             -- sealed JSON: what restoring the state needs
  import_id    INTEGER REFERENCES imports(id) ON DELETE SET NULL,
  decided_by   INTEGER REFERENCES users(id),
  decided_at   TEXT
);
CREATE INDEX changes_by_time ON changes(budget_id, at);
CREATE INDEX changes_waiting ON changes(budget_id, status) WHERE status = 'proposed';
CREATE INDEX changes_by_target ON changes(budget_id, target, target_id);
CREATE INDEX changes_by_import ON changes(import_id);

CREATE TABLE rules (
  id           INTEGER PRIMARY KEY,
  budget_id    INTEGER NOT NULL REFERENCES budgets(id) ON DELETE CASCADE,
  op           TEXT NOT NULL CHECK (op IN ('contains', 'starts', 'equals')),
  text         BLOB NOT NULL,                    -- sealed: words from payees
  amount_min   INTEGER,
  amount_max   INTEGER,
  account_id   INTEGER REFERENCES accounts(id) ON DELETE CASCADE,
  category_id  INTEGER REFERENCES categories(id) ON DELETE SET NULL,
  source       TEXT NOT NULL DEFAULT 'user',     -- 'learned' or 'user'
  hits         INTEGER NOT NULL DEFAULT 0,
  created_at   TEXT NOT NULL
);
CREATE INDEX rules_by_budget ON rules(budget_id);

-- The AI's weekly and month-end notes.
CREATE TABLE notes (
  id          INTEGER PRIMARY KEY,
  budget_id   INTEGER NOT NULL REFERENCES budgets(id) ON DELETE CASCADE,
  kind        TEXT NOT NULL CHECK (kind IN ('weekly', 'month')),
  period      TEXT NOT NULL,                    -- the week's Monday or the month key
  text        BLOB NOT NULL,                    -- sealed
  at          TEXT NOT NULL,
  UNIQUE (budget_id, kind, period)
);

-- Per-budget state kept by the service's own passes (the classifier's model, last runs, …).
CREATE TABLE budget_state (
  budget_id   INTEGER NOT NULL REFERENCES budgets(id) ON DELETE CASCADE,
  key         TEXT NOT NULL,
  value       BLOB NOT NULL,                    -- sealed
  updated_at  TEXT NOT NULL,
  PRIMARY KEY (budget_id, key)
) WITHOUT ROWID;
