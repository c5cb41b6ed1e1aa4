// A database made by every earlier version opens in the current program with its data intact:
// for each schema version the test builds a small budget at exactly that version (the
// migrations up to it, then rows written with that version's SQL), opens it with the store,
// and compares every table row by row with what it held, sealed values opened. Derived
// figures (balances, Review's counts) must agree with a recount, the schema must be the one a
// fresh database gets, and opening it again must change nothing.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>
#include <sodium.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "harness.h"
#include "store/embedded.h"
#include "store/keys.h"
#include "store/sealer.h"
#include "store/sql_store.h"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;

constexpr int always = 1 << 20;
// Rows only versions before the mending migration (006) could leave behind.
constexpr int before_mending = 5;

struct Step {
  int since;  // the first schema version these rows can be written at
  int until;  // the last one
  const char* sql;
};

// The budgets of two people, written as each version's program would have left them. seal()
// and hash() seal and hash with the data directory's key, as the store does.
const Step kRows[] = {
    {1, always, R"sql(
INSERT INTO users (id, subject, email, name, created_at) VALUES
  (1, 'dev|alex', 'alex@example.org', 'Alex', '2025-01-02T09:00:00Z'),
  (2, 'dev|sam', 'sam@example.org', 'Sam', '2025-01-03T09:00:00Z'),
  (3, 'local|kim-sub', 'kim@example.org', 'Kim', '2025-01-04T09:00:00Z');
INSERT INTO sessions (id, user_id, token_hash, label, mode, created_at, last_used, expires_at) VALUES
  (1, 1, hash('session-1'), 'Desktop', 'app', '2025-01-02T09:00:00Z', '2025-02-10T08:00:00Z', '2099-01-01T00:00:00Z'),
  (2, 3, hash('session-2'), '', 'browser', '2025-01-04T09:00:00Z', '2025-01-04T09:00:00Z', '2099-01-01T00:00:00Z');
INSERT INTO budgets (id, name, personal, owner_id, terms_at, terms_by, set_up_at, month_start,
                     ai_auto, ai_threshold, replan, summaries, unexpected_pence, late_days, created_at) VALUES
  (1, 'Personal budget', 1, 1, '2025-01-02T09:01:00Z', 1, '2025-01-02T09:02:00Z', 25, 1, 0.85, 1, 0, 2500, 5, '2025-01-02T09:00:00Z'),
  (2, 'Flat 3', 0, 2, '2025-01-03T09:01:00Z', 2, NULL, 1, 0, 0.8, 0, 1, 5000, 3, '2025-01-03T09:00:00Z');
INSERT INTO members (budget_id, user_id, role, joined_at) VALUES
  (1, 1, 'owner', '2025-01-02T09:00:00Z'), (2, 2, 'owner', '2025-01-03T09:00:00Z'),
  (2, 1, 'member', '2025-01-05T09:00:00Z'), (2, 3, 'admin', '2025-01-06T09:00:00Z');
INSERT INTO accounts (id, budget_id, name, kind, bank, opening_pence, opening_date, archived, created_at) VALUES
  (1, 1, seal('Everyday'), 'current', 'Northbank', 12000, '2025-01-01', 0, '2025-01-02T09:03:00Z'),
  (2, 1, seal('Rainy day pot'), 'savings', 'Northbank', 50000, '2025-01-01', 0, '2025-01-02T09:04:00Z'),
  (3, 1, seal('Old card'), 'credit', '', -3000, '2024-06-01', 1, '2025-01-02T09:05:00Z'),
  (4, 2, seal('Bills'), 'current', 'Southbank', 0, '2025-02-01', 0, '2025-01-03T09:02:00Z'),
  (5, 1, seal('Old joint account'), 'current', '', 0, '2024-01-01', 0, '2025-01-02T09:06:00Z');
INSERT INTO category_groups (id, budget_id, name, position, created_at) VALUES
  (1, 1, 'Bills', 0, '2025-01-02T09:02:00Z'), (2, 1, 'Everyday', 1, '2025-01-02T09:02:00Z'),
  (3, 1, 'Income', 2, '2025-01-02T09:02:00Z'), (4, 2, 'House', 0, '2025-01-03T09:02:00Z');
INSERT INTO categories (id, budget_id, group_id, name, kind, flexible, protected, priority, archived, position, created_at) VALUES
  (1, 1, 1, 'Rent', 'expense', 0, 1, 10, 0, 0, '2025-01-02T09:02:00Z'),
  (2, 1, 2, 'Groceries', 'expense', 1, 0, 100, 0, 1, '2025-01-02T09:02:00Z'),
  (3, 1, 3, 'Salary', 'income', 0, 0, 100, 0, 2, '2025-01-02T09:02:00Z'),
  (4, 1, 2, 'Eating out', 'expense', 1, 0, 200, 1, 3, '2025-01-02T09:02:00Z'),
  (5, 2, 4, 'Council tax', 'expense', 0, 1, 10, 0, 0, '2025-01-03T09:02:00Z'),
  (6, 1, NULL, 'Gifts', 'expense', 1, 0, 100, 0, 4, '2025-01-07T09:02:00Z');
-- Uploaded files are deleted 90 days after their upload, so these are days old whenever the
-- test runs: opening the store must keep them.
INSERT INTO imports (id, budget_id, account_id, filename, kind, status, message, file, file_sha256,
                     layout_signature, mapping, pending, stats, statement_opening, statement_closing,
                     statement_date, account_start, created_by, created_at, finished_at) VALUES
  (1, 1, 1, seal('january.csv'), 'csv', 'done', '', seal('Date,Amount,Payee'), hash('file 1'),
   'date|amount|payee', '{"date":0,"amount":1,"payee":2}', NULL,
   '{"rows":4,"added":4,"duplicates":0,"possible":0}', 12000, 82480, '2025-01-31',
   '{"opening_pence":0,"opening_date":"2025-01-05"}', 1,
   strftime('%Y-%m-%dT%H:%M:%SZ', 'now', '-3 days'), strftime('%Y-%m-%dT%H:%M:%SZ', 'now', '-3 days')),
  (2, 1, 1, seal('february.ofx'), 'ofx', 'done', '', seal('<OFX></OFX>'), hash('file 2'),
   NULL, NULL, NULL, '{"rows":4,"added":3,"duplicates":1,"possible":1}', NULL, NULL, NULL, NULL, 1,
   strftime('%Y-%m-%dT%H:%M:%SZ', 'now', '-2 days'), strftime('%Y-%m-%dT%H:%M:%SZ', 'now', '-2 days')),
  (3, 1, 2, seal('savings.csv'), 'csv', 'mapping', 'Which column holds the amount?', seal('When,What,How much'),
   hash('file 3'), 'when|what|how much', '{"date":0}', seal('[{"date":"2025-03-01","amount":500}]'), NULL,
   NULL, NULL, NULL, NULL, 1, strftime('%Y-%m-%dT%H:%M:%SZ', 'now', '-1 days'), NULL),
  (4, 1, 1, seal('march.qif'), 'qif', 'undone', '', NULL, hash('file 4'), NULL, NULL, NULL,
   '{"rows":1,"added":1}', NULL, NULL, NULL, NULL, 1,
   strftime('%Y-%m-%dT%H:%M:%SZ', 'now', '-1 days'), strftime('%Y-%m-%dT%H:%M:%SZ', 'now', '-1 days')),
  (5, 2, 4, seal('bills.pdf'), 'pdf', 'failed', 'This file holds no statement.', NULL, hash('file 5'),
   NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 2,
   strftime('%Y-%m-%dT%H:%M:%SZ', 'now', '-1 days'), strftime('%Y-%m-%dT%H:%M:%SZ', 'now', '-1 days'));
INSERT INTO column_layouts (id, budget_id, signature, mapping, account_id, used_at) VALUES
  (1, 1, 'date|amount|payee', '{"date":0,"amount":1,"payee":2}', 1, '2025-02-01T10:00:00Z'),
  (2, 1, 'when|what|how much', '{"date":0}', NULL, '2025-02-02T10:00:00Z');
INSERT INTO planned (id, budget_id, name, amount, freq, start_date, end_date, day, last_working, shift,
                     category_id, account_id, match_text, tolerance_pct, active, created_by, created_at, updated_at) VALUES
  (1, 1, 'Rent', -85000, 'monthly', '2025-01-01', NULL, 1, 0, 'before', 1, 1, 'LANDLORD', 0, 1, 'user', '2025-01-02T10:00:00Z', '2025-01-02T10:00:00Z'),
  (2, 1, 'Salary', 210000, 'monthly', '2025-01-28', NULL, -1, 1, 'before', 3, 1, 'ACME', 10, 1, 'user', '2025-01-02T10:00:00Z', '2025-01-20T10:00:00Z'),
  (3, 1, 'Gym', -3000, 'four_weekly', '2025-01-06', '2025-12-31', NULL, 0, 'none', NULL, NULL, '', 5, 0, 'ai', '2025-01-10T10:00:00Z', '2025-01-10T10:00:00Z'),
  (4, 2, 'Council tax', -15000, 'monthly', '2025-02-01', '2026-01-31', 1, 0, 'after', 5, 4, 'COUNCIL', 0, 1, 'user', '2025-01-03T10:00:00Z', '2025-01-03T10:00:00Z');
INSERT INTO transfers (id, budget_id, created_by, created_at) VALUES (1, 1, 'user', '2025-02-01T10:00:00Z');
INSERT INTO transactions (id, budget_id, account_id, date, amount, payee, description, memo, payee_key,
                          fingerprint, category_id, cat_source, cat_confidence, transfer_id, planned_id,
                          planned_date, review, source, import_id, import_row, statement_balance,
                          ai_seen, created_by, created_at, updated_at) VALUES
  (1, 1, 1, '2025-01-05', -85000, seal('LANDLORD LTD'), seal('RENT JAN'), NULL, hash('landlord ltd'), hash('fp 1'),
   1, 'plan', 1.0, NULL, 1, '2025-01-01', NULL, 'import', 1, 0, -73000, 1, 1, '2025-02-01T10:00:00Z', '2025-02-01T10:00:00Z'),
  (2, 1, 1, '2025-01-28', 210000, seal('ACME PAYROLL'), seal('SALARY'), NULL, hash('acme payroll'), hash('fp 2'),
   3, 'rule', NULL, NULL, 2, '2025-01-28', NULL, 'import', 1, 1, 137000, 1, 1, '2025-02-01T10:00:00Z', '2025-02-01T10:00:00Z'),
  (3, 1, 1, '2025-01-30', -4520, seal('TESCO STORES 2041'), seal('CARD PAYMENT'), seal('The big shop'),
   hash('tesco stores'), hash('fp 3'), 2, 'ai', 0.93, NULL, NULL, NULL, NULL, 'import', 1, 2, 132480, 1, 1,
   '2025-02-01T10:00:00Z', '2025-02-01T10:05:00Z'),
  (4, 1, 1, '2025-01-31', -50000, seal('TO SAVINGS'), seal('TRANSFER'), NULL, hash('to savings'), hash('fp 4'),
   NULL, NULL, NULL, 1, NULL, NULL, NULL, 'import', 1, 3, 82480, 1, 1, '2025-02-01T10:00:00Z', '2025-02-01T10:00:00Z'),
  (5, 1, 2, '2025-01-31', 50000, seal('From Everyday'), seal(''), NULL, hash('from everyday'), NULL,
   NULL, NULL, NULL, 1, NULL, NULL, NULL, 'manual', NULL, NULL, NULL, 1, 1, '2025-02-01T10:01:00Z', '2025-02-01T10:01:00Z'),
  -- Waits in Review for a category.
  (6, 1, 1, '2025-02-03', -1299, seal('NETFLIX.COM'), seal('DIRECT DEBIT'), NULL, hash('netflix com'), hash('fp 6'),
   NULL, NULL, NULL, NULL, NULL, NULL, 'category', 'import', 2, 0, NULL, 1, 1, '2025-02-08T10:00:00Z', '2025-02-08T10:00:00Z'),
  -- Possibly the same payment as 3 again.
  (7, 1, 1, '2025-02-01', -4520, seal('TESCO STORES 2041'), seal('CARD PAYMENT'), NULL, hash('tesco stores'), hash('fp 7'),
   NULL, NULL, NULL, NULL, NULL, NULL, 'duplicate', 'import', 2, 1, NULL, 0, 1, '2025-02-08T10:00:00Z', '2025-02-08T10:00:00Z'),
  -- Waits for a category, but a proposal about it covers it.
  (8, 1, 1, '2025-02-05', -650, seal('PRET A MANGER'), seal('CARD PAYMENT'), NULL, hash('pret a manger'), hash('fp 8'),
   NULL, NULL, NULL, NULL, NULL, NULL, 'category', 'import', 2, 2, NULL, 1, 1, '2025-02-08T10:00:00Z', '2025-02-08T10:00:00Z'),
  (9, 1, 2, '2025-02-10', 212, seal('INTEREST'), seal(''), seal('Gross'), hash('interest'), NULL,
   NULL, NULL, NULL, NULL, NULL, NULL, NULL, 'manual', NULL, NULL, NULL, 0, 1, '2025-02-10T10:00:00Z', '2025-02-10T10:00:00Z'),
  (10, 2, 4, '2025-02-01', -15000, seal('COUNCIL'), seal('DIRECT DEBIT'), NULL, hash('council'), NULL,
   5, 'user', NULL, NULL, 4, '2025-02-01', NULL, 'manual', NULL, NULL, NULL, 1, 2, '2025-02-01T12:00:00Z', '2025-02-02T12:00:00Z'),
  (11, 2, 4, '2025-02-03', -2999, seal('WATER CO'), seal(''), NULL, hash('water co'), NULL,
   NULL, NULL, NULL, NULL, NULL, NULL, 'category', 'manual', NULL, NULL, NULL, 1, 3, '2025-02-03T12:00:00Z', '2025-02-03T12:00:00Z');
INSERT INTO month_amounts (budget_id, category_id, month, amount, set_by, set_by_user, updated_at) VALUES
  (1, 2, '2025-01', 30000, 'user', 1, '2025-01-02T11:00:00Z'),
  (1, 2, '2025-02', 32000, 'ai', NULL, '2025-02-01T11:00:00Z'),
  (1, 1, '2025-02', 85000, 'user', 1, '2025-01-02T11:00:00Z'),
  (2, 5, '2025-02', 15000, 'user', 3, '2025-01-06T11:00:00Z');
INSERT INTO changes (id, budget_id, kind, status, actor, confidence, at, target, target_id, data, undo,
                     import_id, decided_by, decided_at) VALUES
  (1, 1, 'categorise', 'applied', 'ai', 0.93, '2025-02-01T10:05:00Z', 'transaction', '3',
   seal('{"summary":"Tesco Stores is Groceries."}'), seal('{"category_id":null}'), 1, NULL, NULL),
  (2, 1, 'match', 'approved', 'plan', 0.9, '2025-02-01T10:06:00Z', 'transaction', '1',
   seal('{"summary":"Paid: Rent."}'), seal('{"planned_id":null}'), 1, 1, '2025-02-01T11:00:00Z'),
  (3, 1, 'transfer', 'applied', 'ai', 0.88, '2025-02-01T10:07:00Z', 'transaction', '4',
   seal('{"summary":"A transfer to Rainy day pot.","other":"5"}'), seal('{"transfer_id":1}'), NULL, NULL, NULL),
  (4, 1, 'categorise', 'proposed', 'ai', 0.61, '2025-02-08T10:01:00Z', 'transaction', '8',
   seal('{"summary":"Pret A Manger may be Eating out.","category_id":"4"}'), NULL, 2, NULL, NULL),
  (5, 1, 'budget_move', 'undone', 'ai', NULL, '2025-02-09T10:00:00Z', 'month', '2025-02',
   seal('{"summary":"Moved 20.00 to Groceries."}'), seal('{"amounts":[]}'), NULL, 1, '2025-02-09T11:00:00Z'),
  (6, 1, 'planned_new', 'rejected', 'ai', 0.7, '2025-01-10T10:00:00Z', 'planned', '3',
   seal('{"summary":"Gym every four weeks?"}'), NULL, NULL, 1, '2025-01-11T10:00:00Z'),
  (7, 1, 'rule_learned', 'applied', 'ai', NULL, '2025-02-01T10:08:00Z', 'rule', '2',
   seal('{"summary":"Tesco is always Groceries."}'), seal('{"rule_id":"2"}'), NULL, NULL, NULL),
  (8, 1, 'summary', 'applied', 'ai', NULL, '2025-02-03T07:00:00Z', 'budget', '1',
   seal('{"summary":"Last week: 45.20 spent."}'), NULL, NULL, NULL, NULL),
  (9, 1, 'verify', 'proposed', 'check', NULL, '2025-02-08T10:02:00Z', 'account', '1',
   seal('{"summary":"12.00 unaccounted for."}'), NULL, 2, NULL, NULL),
  (10, 1, 'unexpected', 'applied', 'ai', NULL, '2025-02-05T10:00:00Z', 'transaction', '8',
   seal('{"summary":"Not planned."}'), NULL, NULL, NULL, NULL),
  (11, 1, 'planned_update', 'approved', 'ai', 0.95, '2025-01-20T10:00:00Z', 'planned', '2',
   seal('{"summary":"Salary went up."}'), seal('{"amount":200000}'), NULL, 1, '2025-01-20T10:00:00Z'),
  (12, 2, 'verify', 'proposed', 'check', NULL, '2025-02-03T12:00:00Z', 'account', '4',
   seal('{"summary":"3.00 unaccounted for."}'), NULL, NULL, NULL, NULL);
INSERT INTO rules (id, budget_id, op, text, amount_min, amount_max, account_id, category_id, source, hits, created_at) VALUES
  (1, 1, 'contains', seal('ACME'), NULL, NULL, NULL, 3, 'user', 4, '2025-01-02T12:00:00Z'),
  (2, 1, 'starts', seal('TESCO'), -10000, 0, 1, 2, 'learned', 7, '2025-02-01T10:08:00Z'),
  (3, 2, 'equals', seal('COUNCIL'), NULL, NULL, 4, 5, 'user', 1, '2025-01-03T12:00:00Z');
INSERT INTO notes (id, budget_id, kind, period, text, at) VALUES
  (1, 1, 'weekly', '2025-02-03', seal('You spent 45.20 last week.'), '2025-02-03T07:00:00Z'),
  (2, 1, 'month', '2025-01', seal('January ended 2,000.00 up.'), '2025-02-01T07:00:00Z');
INSERT INTO budget_state (budget_id, key, value, updated_at) VALUES
  (1, 'classifier', seal('{"words":{"tesco":[2,7]}}'), '2025-02-08T10:00:00Z'),
  (1, 'last_summary', seal('2025-02-03'), '2025-02-03T07:00:00Z'),
  (2, 'classifier', seal('{}'), '2025-02-03T12:00:00Z');
)sql"},
    // Possible duplicates wait in Review as changes of their own kind.
    {3, always, R"sql(
INSERT INTO changes (id, budget_id, kind, status, actor, confidence, at, target, target_id, data, undo,
                     import_id, decided_by, decided_at) VALUES
  (13, 1, 'duplicate', 'proposed', 'check', NULL, '2025-02-08T10:00:00Z', 'transaction', '7',
   seal('{"summary":"Possibly already in your budget: TESCO STORES 2041.","other":"3"}'), NULL, 2, NULL, NULL);
)sql"},
    // February's statement also held a row January's added.
    {6, always, "INSERT INTO import_claims (import_id, transaction_id) VALUES (2, 3);"},
    {9, always, R"sql(
INSERT INTO logins (user_id, sub, email, password_hash, created_at, changed_at) VALUES
  (3, 'kim-sub', 'Kim@example.org', '$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA', '2025-01-04T09:00:00Z', '2025-01-04T09:00:00Z');
INSERT INTO id_sessions (id, user_id, token_hash, created_at, expires_at) VALUES
  (1, 3, hash('id session'), '2025-01-04T09:00:00Z', '2099-01-01T00:00:00Z');
INSERT INTO session_origins (session_id, id_session_id) VALUES (2, 1);
INSERT INTO auth_codes (code_hash, user_id, id_session_id, client_id, redirect_uri, challenge, nonce, expires_at) VALUES
  (hash('code'), 3, 1, 'ostrel-budget', 'http://127.0.0.1:53684/callback', 'challenge', 'nonce', '2099-01-01T00:00:00Z');
INSERT INTO reset_codes (code_hash, user_id, expires_at) VALUES (hash('reset'), 3, '2099-01-01T00:00:00Z');
INSERT INTO invitations (id, budget_id, code_hash, role, made_by, made_at, expires_at, used_by, used_at) VALUES
  (1, 2, hash('invitation 1'), 'admin', 2, '2025-01-05T09:00:00Z', '2025-01-12T09:00:00Z', 3, '2025-01-06T09:00:00Z'),
  (2, 2, hash('invitation 2'), 'member', 3, '2025-01-07T09:00:00Z', '2099-01-01T00:00:00Z', NULL, NULL);
INSERT INTO people_log (id, budget_id, at, text) VALUES
  (1, 2, '2025-01-06T09:00:00Z', 'Kim joined as an admin.');
)sql"},
    // A transaction once removed from the first budget (the search's stamp counts it).
    {10, always, "INSERT INTO transaction_removals (budget_id, removed) VALUES (1, 1);"},
    // What instances share: a pass left wanted by a stop, an undo's generation, a throttled
    // account and the periodic work's last turn.
    {14, always, R"sql(
INSERT INTO pass_queue (budget_id, posted_at) VALUES (2, '2025-01-07T09:00:00Z');
INSERT INTO pass_generations (budget_id, generation) VALUES (1, 2);
INSERT INTO sign_in_failures (key_hash, failures, last_at) VALUES (hash('account:kim@example.org'), 3, 1736240400);
INSERT INTO periodic_runs (name, period) VALUES ('daily notes', '2025-01-07');
INSERT INTO key_check (check_hash) VALUES (hash('ostrel key check'));
)sql"},
    // The built-in sign-in's key, sealed (any text: the upgrade only carries it).
    {15, always, "INSERT INTO signing_keys (id, private_key, created_at) VALUES (1, seal('a key'), '2025-01-08T09:00:00Z');"},
    // The classifier's stamp of a budget whose categories have changed.
    {16, always, "INSERT INTO classifier_stamps (budget_id, changes) VALUES (1, 7);"},
    // What older versions left behind for the mending migration: an AI pair whose other side
    // was removed, a transfer waiting for a category, a pair with no rows, and changes about
    // transactions that are gone.
    {1, before_mending, R"sql(
INSERT INTO transfers (id, budget_id, created_by, created_at) VALUES
  (3, 1, 'ai', '2025-02-12T10:00:00Z'), (4, 1, 'user', '2025-02-12T10:00:00Z'), (5, 1, 'ai', '2025-02-12T10:00:00Z');
INSERT INTO transactions (id, budget_id, account_id, date, amount, payee, description, memo, transfer_id,
                          review, source, ai_seen, created_at, updated_at) VALUES
  (20, 1, 5, '2025-02-12', -2500, seal('CASH MACHINE'), seal(''), NULL, 3, NULL, 'manual', 1, '2025-02-12T10:00:00Z', '2025-02-12T10:00:00Z'),
  (21, 1, 5, '2025-02-12', -7000, seal('TO EVERYDAY'), seal(''), NULL, 4, 'category', 'manual', 1, '2025-02-12T10:00:00Z', '2025-02-12T10:00:00Z'),
  (22, 1, 5, '2025-02-12', 7000, seal('FROM JOINT'), seal(''), seal('Moved by hand'), 4, NULL, 'manual', 1, '2025-02-12T10:00:00Z', '2025-02-12T10:00:00Z');
INSERT INTO changes (id, budget_id, kind, status, actor, confidence, at, target, target_id, data, undo,
                     import_id, decided_by, decided_at) VALUES
  (30, 1, 'categorise', 'proposed', 'ai', 0.6, '2025-02-12T10:00:00Z', 'transaction', '99', seal('{"summary":"Gone"}'), NULL, NULL, NULL, NULL),
  (31, 1, 'categorise', 'applied', 'ai', 0.9, '2025-02-12T10:00:00Z', 'transaction', '99', seal('{"summary":"Gone"}'), seal('{}'), NULL, NULL, NULL),
  (32, 1, 'transfer', 'undone', 'ai', 0.9, '2025-02-12T10:00:00Z', 'transaction', '98', seal('{"summary":"Gone"}'), seal('{}'), NULL, 1, '2025-02-12T11:00:00Z'),
  (33, 1, 'categorise', 'rejected', 'ai', 0.6, '2025-02-12T10:00:00Z', 'transaction', '98', seal('{"summary":"Gone"}'), NULL, NULL, 1, '2025-02-12T11:00:00Z');
)sql"},
    {3, before_mending, R"sql(
INSERT INTO changes (id, budget_id, kind, status, actor, confidence, at, target, target_id, data, undo,
                     import_id, decided_by, decided_at) VALUES
  (34, 1, 'duplicate', 'approved', 'check', NULL, '2025-02-12T10:00:00Z', 'transaction', '97',
   seal('{"summary":"Removed a copy."}'), seal('{"transaction":{}}'), 2, 1, '2025-02-12T11:00:00Z');
)sql"},
};

// What the mending migration does to those rows, applied to a copy of the database as it was
// ("upgraded" is the opened one, attached): a proposal nobody can answer is withdrawn, other
// changes about gone transactions go except the approved removal of a copy, the lone AI side
// is a plain transaction again, a transfer waits for no category, and empty pairs go.
const Step kMended[] = {
    {1, before_mending, R"sql(
UPDATE changes SET status = 'rejected',
  decided_at = (SELECT decided_at FROM upgraded.changes WHERE id = 30) WHERE id = 30;
DELETE FROM changes WHERE id IN (31, 32);
UPDATE transactions SET transfer_id = NULL WHERE id = 20;
UPDATE transactions SET review = NULL WHERE id = 21;
DELETE FROM transfers WHERE id IN (3, 5);
)sql"},
};

// The figures triggers keep, and the same figures counted from the rows.
constexpr const char* kKeptTotals =
    "SELECT a.id || ': ' || COALESCE(k.total, 0) || ' in ' || COALESCE(k.n, 0) "
    "FROM accounts a LEFT JOIN account_totals k ON k.account_id = a.id ORDER BY a.id";
constexpr const char* kCountedTotals =
    "SELECT a.id || ': ' || COALESCE(SUM(t.amount), 0) || ' in ' || COUNT(t.id) "
    "FROM accounts a LEFT JOIN transactions t ON t.account_id = a.id GROUP BY a.id ORDER BY a.id";
constexpr const char* kBalances =
    "SELECT a.id || ': ' || (a.opening_pence + COALESCE(k.total, 0)) FROM accounts a "
    "LEFT JOIN account_totals k ON k.account_id = a.id WHERE a.id IN (1, 2, 3, 4) ORDER BY a.id";
constexpr const char* kKeptProposals =
    "SELECT id || ': ' || proposals FROM transactions ORDER BY id";
constexpr const char* kCountedProposals =
    "SELECT t.id || ': ' || (SELECT COUNT(*) FROM changes c WHERE c.budget_id = t.budget_id "
    "AND c.target = 'transaction' AND c.target_id = CAST(t.id AS TEXT) AND c.status = 'proposed') "
    "FROM transactions t ORDER BY t.id";
constexpr const char* kKeptReview =
    "SELECT b.id || ': ' || COALESCE(r.proposed, 0) || ' proposed, ' || "
    "COALESCE(r.waiting, 0) || ' waiting' "
    "FROM budgets b LEFT JOIN review_counts r ON r.budget_id = b.id ORDER BY b.id";
// Waiting on its own: needs a category, has none, is no transfer and no proposal covers it.
constexpr const char* kCountedReview =
    "SELECT b.id || ': ' || "
    "(SELECT COUNT(*) FROM changes c WHERE c.budget_id = b.id AND c.status = 'proposed') || "
    "' proposed, ' || "
    "(SELECT COUNT(*) FROM transactions t WHERE t.budget_id = b.id AND t.review = 'category' "
    "AND t.category_id IS NULL AND t.transfer_id IS NULL AND NOT EXISTS (SELECT 1 FROM changes ch "
    "WHERE ch.budget_id = t.budget_id AND ch.target = 'transaction' "
    "AND ch.target_id = CAST(t.id AS TEXT) AND ch.status = 'proposed')) || ' waiting' "
    "FROM budgets b ORDER BY b.id";

const store::Sealer& sealer_of(sqlite3_context* ctx) {
  return *static_cast<const store::Sealer*>(sqlite3_user_data(ctx));
}

std::string_view bytes_of(sqlite3_value* v) {
  return {static_cast<const char*>(sqlite3_value_blob(v)),
          static_cast<std::size_t>(sqlite3_value_bytes(v))};
}

void seal_fn(sqlite3_context* ctx, int, sqlite3_value** argv) {
  auto sealed = sealer_of(ctx).seal(bytes_of(argv[0]));
  sqlite3_result_blob(ctx, sealed.data(), static_cast<int>(sealed.size()), SQLITE_TRANSIENT);
}

void hash_fn(sqlite3_context* ctx, int, sqlite3_value** argv) {
  auto hash = sealer_of(ctx).keyed_hash(bytes_of(argv[0]));
  sqlite3_result_blob(ctx, hash.data(), static_cast<int>(hash.size()), SQLITE_TRANSIENT);
}

void unseal_fn(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  auto plain = sealer_of(ctx).open(bytes_of(argv[0]));
  if (!plain) return sqlite3_result_error(ctx, "a sealed value does not open", -1);
  sqlite3_result_text(ctx, plain->data(), static_cast<int>(plain->size()), SQLITE_TRANSIENT);
}

// A connection of the test's own: foreign keys checked as the store checks them, and the
// sealing functions.
struct Db {
  Db(const fs::path& file, const store::Sealer& sealer)
      : db(file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE) {
    db.exec("PRAGMA foreign_keys = ON");
    auto* app = const_cast<store::Sealer*>(&sealer);
    db.createFunction("seal", 1, false, app, seal_fn);
    db.createFunction("hash", 1, true, app, hash_fn);
    db.createFunction("unseal", 1, true, app, unseal_fn);
  }
  std::vector<std::string> column(const std::string& sql) {
    SQLite::Statement q(db, sql);
    std::vector<std::string> out;
    while (q.executeStep()) out.push_back(q.getColumn(0).getString());
    return out;
  }
  SQLite::Database db;
};

std::vector<std::string> tables(Db& db, const std::string& schema) {
  return db.column("SELECT name FROM " + schema + ".sqlite_master "
                   "WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
}

std::vector<std::string> columns(Db& db, const std::string& schema, const std::string& table) {
  return db.column("SELECT name FROM pragma_table_info('" + table + "', '" + schema + "') "
                   "ORDER BY cid");
}

// Every row of `table` over `cols`, as sorted text with sealed values opened.
std::vector<std::string> rows(Db& db, const std::string& schema, const std::string& table,
                              const std::vector<std::string>& cols) {
  // Columns the store keeps sealed, where this schema has them sealed already (a version before
  // 013 kept some of them plain); the comparisons read them opened.
  const auto& sealed = store::sealed_columns();
  auto is_sealed = [&](const std::string& c) {
    if (std::find(sealed.begin(), sealed.end(), table + "." + c) == sealed.end()) return false;
    return db.column("SELECT type FROM pragma_table_info('" + table + "', '" + schema + "') WHERE name = '" + c + "'") ==
           std::vector<std::string>{"BLOB"};
  };
  std::string select;
  for (const auto& c : cols) {
    if (!select.empty()) select += " || ' ' || ";
    auto value = is_sealed(c) ? "unseal(\"" + c + "\")" : "\"" + c + "\"";
    select += "'" + c + "=' || quote(" + value + ")";
  }
  auto out = db.column("SELECT " + select + " FROM " + schema + ".\"" + table + "\"");
  std::sort(out.begin(), out.end());
  return out;
}

// The rows one side has and the other lacks: empty when both hold the same, otherwise a message
// that shows only what differs.
std::string difference(const std::vector<std::string>& expected,
                       const std::vector<std::string>& actual) {
  std::vector<std::string> lost, gained;
  std::set_difference(expected.begin(), expected.end(), actual.begin(), actual.end(),
                      std::back_inserter(lost));
  std::set_difference(actual.begin(), actual.end(), expected.begin(), expected.end(),
                      std::back_inserter(gained));
  std::string out;
  for (const auto& r : lost) out += "\n  lost: " + r;
  for (const auto& r : gained) out += "\n  now:  " + r;
  return out;
}

// The whole database: schema and every row of every table.
std::map<std::string, std::vector<std::string>> everything(const fs::path& file,
                                                           const store::Sealer& sealer) {
  Db db(file, sealer);
  std::map<std::string, std::vector<std::string>> out;
  // SQLite's own statistics (ANALYZE's tables) are not the schema: the store gathers them
  // when a database with rows first opens, and a fresh one has none to gather.
  out["sqlite_master"] = db.column("SELECT type || ' ' || name || ' ' || tbl_name || ' ' || "
                                   "quote(sql) FROM sqlite_master WHERE name NOT LIKE 'sqlite_stat%' "
                                   "ORDER BY 1");
  for (const auto& t : tables(db, "main")) out[t] = rows(db, "main", t, columns(db, "main", t));
  return out;
}

// The newest version whose program wrote rows in a way of its own. Later versions (013 seals
// texts that were plain) write the same rows sealed: their database is this version's, migrated.
constexpr int rows_written_at = 12;

// The database at exactly `version`: the migrations up to it, recorded as the store records
// them, with the rows that version could hold.
void make_at(int version, const fs::path& file, const store::Sealer& sealer) {
  Db db(file, sealer);
  db.db.exec("CREATE TABLE IF NOT EXISTS schema_migrations ("
             "number INTEGER PRIMARY KEY, name TEXT NOT NULL, applied_at TEXT NOT NULL)");
  const int rows_at = std::min(version, rows_written_at);
  auto migrate = [&](int from, int to) {
    for (const auto& m : store::migrations()) {
      if (m.number < from || m.number > to) continue;
      {
        SQLite::Transaction tx(db.db);
        db.db.exec(std::string(m.sql));
        SQLite::Statement record(db.db,
                                 "INSERT INTO schema_migrations VALUES (?, ?, '2025-01-01T00:00:00Z')");
        record.bind(1, m.number);
        record.bind(2, std::string(m.name));
        record.exec();
        tx.commit();
      }
      // The code step through the store's own database layer, on a connection of its own.
      auto c = store::db::connect({store::db::Dialect::sqlite, file, {}});
      c->begin();
      store::SqlStore::migration_code(m.number, *c, sealer);
      c->commit();
    }
  };
  migrate(1, rows_at);
  for (const auto& s : kRows)
    if (s.since <= rows_at && rows_at <= s.until) db.db.exec(s.sql);
  // Versions after those: each one's own new rows once it is there.
  for (int v = rows_at + 1; v <= version; ++v) {
    migrate(v, v);
    for (const auto& s : kRows)
      if (s.since == v && version <= s.until) db.db.exec(s.sql);
  }
}

std::vector<int> versions() {
  std::vector<int> out;
  for (const auto& m : store::migrations()) out.push_back(m.number);
  return out;
}

class Migrations : public testing::TestWithParam<int> {};

TEST_P(Migrations, AnEarlierDatabaseOpensWithItsDataIntact) {
  // Only SQLite files predate this version; the run on PostgreSQL has nothing to add.
  if (on_postgresql()) GTEST_SKIP() << "upgrades of earlier SQLite files";
  ASSERT_GE(sodium_init(), 0);
  const int version = GetParam();
  auto dir = temp_dir();
  auto sealer = std::optional<store::Sealer>(store::Sealer::random_key());
  const auto file = dir / "budget.sqlite", before = dir / "before.sqlite";
  make_at(version, file, *sealer);
  fs::copy_file(file, before);

  {
    Db old(before, *sealer);
    // Every table of the version holds rows, so each one's upgrade is tested with data.
    for (const auto& t : tables(old, "main"))
      EXPECT_GT(std::stoll(old.column("SELECT COUNT(*) FROM \"" + t + "\"").front()), 0)
          << "no rows in " << t << " at version " << version << ": give it some in kRows";
  }

  { store::SqlStore opening(file, *sealer); }
  auto opened = everything(file, *sealer);

  {
    Db expected(before, *sealer);
    expected.db.exec("ATTACH DATABASE '" + file.string() + "' AS upgraded");
    for (const auto& s : kMended)
      if (s.since <= version && version <= s.until) expected.db.exec(s.sql);
    // Every row still there, unchanged in every column its version had.
    for (const auto& t : tables(expected, "main")) {
      if (t == "schema_migrations") continue;
      auto cols = columns(expected, "main", t);
      auto lost = difference(rows(expected, "main", t, cols), rows(expected, "upgraded", t, cols));
      EXPECT_TRUE(lost.empty()) << t << " after opening a database of version " << version << lost;
    }
    if (version <= before_mending) {
      EXPECT_EQ(expected.column("SELECT decided_at LIKE '____-__-__T__:__:__Z' "
                                "FROM upgraded.changes WHERE id = 30"),
                std::vector<std::string>{"1"});
    }
  }

  // Derived figures agree with a recount from the rows they are kept from.
  Db db(file, *sealer);
  EXPECT_EQ(db.column(kKeptTotals), db.column(kCountedTotals));
  EXPECT_EQ(db.column(kBalances),
            (std::vector<std::string>{"1: 76011", "2: 100212", "3: -3000", "4: -17999"}));
  EXPECT_EQ(db.column(kKeptProposals), db.column(kCountedProposals));
  EXPECT_EQ(db.column(kKeptReview), db.column(kCountedReview));
  EXPECT_EQ(db.column(kKeptReview),
            (std::vector<std::string>{version >= 3 ? "1: 3 proposed, 1 waiting"  // and the duplicate
                                                   : "1: 2 proposed, 1 waiting",
                                      "2: 1 proposed, 1 waiting"}));

  // The schema a fresh database gets, every migration recorded once.
  auto fresh_dir = temp_dir();
  auto fresh_sealer = std::optional<store::Sealer>(store::Sealer::random_key());
  { store::SqlStore opening(fresh_dir / "budget.sqlite", *fresh_sealer); }
  auto fresh = everything(fresh_dir / "budget.sqlite", *fresh_sealer);
  auto schema = difference(fresh["sqlite_master"], opened["sqlite_master"]);
  EXPECT_TRUE(schema.empty()) << "the schema, against a fresh database's" << schema;
  const std::string applied = "SELECT number || ' ' || name FROM schema_migrations ORDER BY number";
  Db fresh_db(fresh_dir / "budget.sqlite", *fresh_sealer);
  EXPECT_EQ(db.column(applied), fresh_db.column(applied));

  // Opening it again changes nothing.
  { store::SqlStore opening(file, *sealer); }
  auto again = everything(file, *sealer);
  for (const auto& [table, held] : opened) {
    auto changed = difference(held, again[table]);
    EXPECT_TRUE(changed.empty()) << table << " on opening it again" << changed;
  }

  fs::remove_all(dir);
  fs::remove_all(fresh_dir);
}

INSTANTIATE_TEST_SUITE_P(EveryVersion, Migrations, testing::ValuesIn(versions()),
                         [](const testing::TestParamInfo<int>& version) {
                           return "from_version_" + std::to_string(version.param);
                         });

}  // namespace
}  // namespace ostrel::test
