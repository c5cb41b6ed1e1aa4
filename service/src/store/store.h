#pragma once
// The narrow storage interface of the budget service. Handlers and the job worker speak only to
// this; the embedded SQLite store implements it, and a server database can implement it later.
//
// Ids are integers here and opaque texts on the wire. Every method either completes or changes
// nothing; `atomically` groups several calls into one all-or-nothing unit.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/date.h"
#include "common/vocabulary.h"

namespace ostrel::store {

using Id = std::int64_t;

// Expected failures of the store, as values. The HTTP layer maps them to statuses in one place.
enum class Failure {
  not_found,         // the thing (or a thing it refers to) is not in this budget
  duplicate,         // the name is already used
  not_empty,         // it still holds transactions
};

template <class T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}
  Result(Failure failure) : value_(failure) {}
  explicit operator bool() const { return std::holds_alternative<T>(value_); }
  T& operator*() { return std::get<T>(value_); }
  const T& operator*() const { return std::get<T>(value_); }
  T* operator->() { return &std::get<T>(value_); }
  Failure failure() const { return std::get<Failure>(value_); }

 private:
  std::variant<T, Failure> value_;
};

struct Done {};  // the value of a Result that carries nothing

// ---- people and sessions ----

struct User {
  Id id = 0;
  std::string subject;  // who the identity provider says this is
  std::string email;
  std::string name;
};

struct Session {
  Id id = 0;
  Id user_id = 0;
  std::string label;      // where the user signed in ("Ostrel Budget (desktop, Linux)")
  std::string mode;       // "app" (bearer token) or "browser" (cookie)
  std::string last_used;  // timestamp
  std::string expires_at;
};

struct SignedIn {
  Session session;
  User user;
};

// ---- budgets ----

enum class Role { owner, admin, member };
const char* role_name(Role role);
std::optional<Role> role_from_name(std::string_view name);
inline bool can_manage(Role role) { return role == Role::owner || role == Role::admin; }

struct BudgetSettings {
  bool ai_auto = true;
  double ai_threshold = 0.8;
  bool replan = true;
  bool summaries = true;
  Pence unexpected_pence = 5000;
  int late_days = 3;
  int month_start = 1;
};

struct Budget {
  Id id = 0;
  std::string name;
  bool personal = false;
  bool terms = false;
  bool set_up = false;
  BudgetSettings settings;
  std::optional<std::string> manage_url;
};

struct Membership {
  Budget budget;
  Role role = Role::member;
};

struct BudgetEntry {
  Id id = 0;
  std::string name;
  bool personal = false;
};

struct Member {
  Id user_id = 0;
  std::string name;
  std::string email;
  Role role = Role::member;
};

// ---- accounts, groups, categories ----

struct AccountFields {
  std::string name;
  std::string kind;  // current, savings, credit, cash, loan
  std::string bank;
  Pence opening_pence = 0;
  std::string opening_date;  // YYYY-MM-DD
};

struct Account {
  Id id = 0;
  AccountFields fields;
  bool archived = false;
  // From the account's transactions: opening balance plus their amounts, how many, the latest date.
  Pence balance = 0;
  std::int64_t count = 0;
  std::optional<std::string> last_date;
};

struct Group {
  Id id = 0;
  std::string name;
};

struct CategoryFields {
  std::string name;
  std::optional<Id> group_id;
  std::string kind;  // expense or income
  bool flexible = true;
  bool is_protected = false;
  int priority = 100;
};

struct Category {
  Id id = 0;
  CategoryFields fields;
  bool archived = false;
};

// A group of the starter set, with its categories, for first-run setup.
struct StarterGroup {
  std::string name;
  std::vector<CategoryFields> categories;  // group_id is ignored
};

enum class Removal { removed, archived };

// ---- transactions (written by imports and entry; the core only reads what it needs) ----

struct NewTransaction {
  Id account_id = 0;
  std::string date;  // YYYY-MM-DD
  Pence amount = 0;
  std::string payee;
  std::string description;
  std::optional<std::string> memo;
  std::optional<Id> category_id;
  std::optional<std::string> cat_source;
  std::optional<double> cat_confidence;
  std::string source = "manual";  // import or manual
  std::optional<Id> import_id;
  std::optional<std::int64_t> import_row;
  std::optional<Pence> statement_balance;
  std::optional<ReviewReason> review;
  std::optional<Id> created_by;
};

// ---- change log: what the AI, plan matching, rules and checks did or propose ----

// A change as stored. `data` and `undo` are JSON texts (the store seals them): `data` holds at
// least `summary`; `undo` what reversing the change needs.
struct NewChange {
  ChangeKind kind = ChangeKind::summary;
  ChangeStatus status = ChangeStatus::applied;  // applied or proposed
  Actor actor = Actor::ai;
  std::optional<double> confidence;
  std::string target;  // transaction, planned, month, account, budget, rule
  std::optional<std::string> target_id;
  std::string data = "{}";
  std::optional<std::string> undo;
  std::optional<Id> import_id;
};

struct Change {
  Id id = 0;
  ChangeKind kind = ChangeKind::summary;
  ChangeStatus status = ChangeStatus::applied;
  Actor actor = Actor::ai;
  std::optional<double> confidence;
  std::string at;
  std::string target;
  std::optional<std::string> target_id;
  std::string data;
  std::optional<std::string> undo;
  std::optional<Id> import_id;
};

struct Note {
  std::string kind;    // weekly or month
  std::string period;  // the week's Monday or the month key
  std::string text;
  std::string at;
};

// ---- ai: what the AI's passes read and write ----

// One transaction, with payee, description and memo opened: what the ledger lists and what the
// AI's passes read.
struct Transaction {
  Id id = 0;
  Id account_id = 0;
  std::string date;
  Pence amount = 0;
  std::string payee;
  std::string description;
  std::optional<std::string> memo;
  std::optional<Id> category_id;
  std::optional<std::string> cat_source;
  std::optional<double> cat_confidence;
  std::optional<Id> transfer_id;
  std::optional<Id> planned_id;
  std::optional<std::string> planned_date;
  std::optional<ReviewReason> review;
  std::string source;
  std::optional<Id> import_id;
  std::optional<Id> created_by;
  std::string created_at;
  bool ai_seen = false;  // the AI's pass has looked at it
};

// A categorisation rule. Direction is kept as amount bounds: `amount_min` 1 is money in only,
// `amount_max` -1 money out only.
struct RuleFields {
  std::string op;  // contains, starts, equals
  std::string text;
  std::optional<Pence> amount_min;
  std::optional<Pence> amount_max;
  std::optional<Id> account_id;
  std::optional<Id> category_id;
  std::string source = "user";  // user or learned
};

struct Rule {
  Id id = 0;
  RuleFields fields;
  std::int64_t hits = 0;
};

// Timestamps as the store writes them: UTC, "2026-01-31T09:15:02Z" (they sort as text).
std::string now_timestamp();
std::string timestamp_from_now(std::chrono::seconds offset);

class ReportsStore;
class IdentityStore;

class Store {
 public:
  virtual ~Store() = default;

  // The narrower interfaces this store also keeps, or nullptr: each caller asks for the one it
  // needs, with no cast.
  virtual ReportsStore* reports() { return nullptr; }
  virtual IdentityStore* identity() { return nullptr; }

  // Runs `work` as one all-or-nothing unit: every store call it makes on this thread joins it.
  // An exception thrown by `work` undoes everything and is passed on.
  virtual void atomically(const std::function<void()>& work) = 0;

  // People and sessions. Timestamps are UTC ISO texts.
  virtual User upsert_user(const std::string& subject, const std::string& email,
                           const std::string& name) = 0;
  virtual Id create_session(Id user_id, const std::string& token_hash, const std::string& label,
                            const std::string& mode, const std::string& expires_at) = 0;
  // The session and its user, when the hash is known and the session has not expired.
  virtual std::optional<SignedIn> find_session(const std::string& token_hash) = 0;
  virtual void touch_session(Id session_id, const std::string& expires_at) = 0;
  virtual std::vector<Session> sessions_of(Id user_id) = 0;
  // False when the user has no such session.
  virtual bool delete_session(Id user_id, Id session_id) = 0;

  // Budgets and roles.
  virtual Id ensure_personal_budget(const User& user) = 0;
  virtual Id create_household(Id owner_id, const std::string& name) = 0;
  virtual std::vector<BudgetEntry> budgets_of(Id user_id) = 0;
  virtual std::optional<Membership> membership(Id user_id, Id budget_id) = 0;
  virtual std::vector<Member> members(Id budget_id) = 0;
  virtual void accept_terms(Id budget_id, Id user_id) = 0;
  // Sets the month start, adds the starter groups and categories (skipping names the budget
  // already has) and marks the budget set up: all at once.
  virtual void set_up(Id budget_id, int month_start, const std::vector<StarterGroup>& starter) = 0;
  virtual void update_settings(Id budget_id, const BudgetSettings& settings) = 0;

  // Accounts.
  virtual std::vector<Account> accounts(Id budget_id) = 0;
  virtual Result<Account> account(Id budget_id, Id account_id) = 0;
  virtual Id add_account(Id budget_id, const AccountFields& fields) = 0;
  virtual Result<Done> update_account(Id budget_id, Id account_id, const AccountFields& fields) = 0;
  virtual Result<Done> set_account_archived(Id budget_id, Id account_id, bool archived) = 0;
  // Refused with not_empty while the account holds transactions. Imports that added nothing
  // (failed, thrown away, undone) do not hold it: they go with it.
  virtual Result<Done> delete_account(Id budget_id, Id account_id) = 0;

  // Groups (in display order) and categories.
  virtual std::vector<Group> groups(Id budget_id) = 0;
  virtual std::vector<Category> categories(Id budget_id) = 0;
  virtual Result<Id> add_group(Id budget_id, const std::string& name) = 0;
  virtual Result<Done> rename_group(Id budget_id, Id group_id, const std::string& name) = 0;
  // not_found also when `group_id` names no group of the budget.
  virtual Result<Id> add_category(Id budget_id, const CategoryFields& fields) = 0;
  virtual Result<Done> update_category(Id budget_id, Id category_id,
                                       const CategoryFields& fields) = 0;
  // A category with transactions is archived instead, so its history stays.
  virtual Result<Removal> remove_category(Id budget_id, Id category_id) = 0;

  // Transactions.
  virtual std::vector<Id> add_transactions(Id budget_id, const std::vector<NewTransaction>& rows) = 0;

  // Things waiting in Review: proposed changes plus transactions that need a category and that
  // no proposal covers; the same rows ai_waiting_transactions gives Review's page.
  virtual std::int64_t review_count(Id budget_id) = 0;

  // ---- change log (shared by every area) ----
  virtual Id record_change(Id budget_id, const NewChange& change) = 0;
  // Newest first, at most `limit` after skipping `offset`, only `kind` when given.
  virtual std::vector<Change> changes(Id budget_id, int limit,
                                      const std::optional<ChangeKind>& kind,
                                      std::int64_t offset = 0) = 0;
  // How many changes `changes` pages through.
  virtual std::int64_t change_total(Id budget_id, const std::optional<ChangeKind>& kind) = 0;
  // Waiting in Review, oldest first; a page of them when `limit` is given.
  virtual std::vector<Change> proposed_changes(Id budget_id, std::int64_t limit = -1,
                                               std::int64_t offset = 0) = 0;
  // Every change about one target (such as one transaction), oldest first.
  virtual std::vector<Change> changes_for_target(Id budget_id, const std::string& target,
                                                 const std::string& target_id) = 0;
  virtual Result<Change> change(Id budget_id, Id change_id) = 0;
  // Moves a change from `from` to `to`; false when its status is no longer `from` (it was
  // decided already), so deciding twice changes nothing.
  virtual bool set_change_status(Id budget_id, Id change_id, ChangeStatus from, ChangeStatus to,
                                 std::optional<Id> decided_by) = 0;
  // Replaces a change's data and undo texts (an approval that used another category).
  virtual void update_change(Id budget_id, Id change_id, const std::string& data,
                             const std::optional<std::string>& undo) = 0;
  // Notes: false when a note of that kind and period exists already.
  virtual bool record_note(Id budget_id, const Note& note) = 0;
  virtual std::optional<Note> latest_note(Id budget_id) = 0;

  // ---- ledger: transactions, imports, layouts (store/sqlite_ledger.cpp) ----

  // The list's filters other than the search text; unset members do not filter.
  struct TransactionFilter {
    std::optional<Id> account_id;
    std::optional<Id> category_id;
    bool uncategorised = false;  // no category and not a transfer
    bool transfers = false;
    std::optional<ReviewReason> review;
    std::optional<std::string> from, to;  // inclusive
    std::optional<Id> planned_id;
    std::optional<Id> import_id;
  };
  // What a search needs of each match of the other filters, newest first (read from an index).
  struct TransactionKey {
    Id id = 0;
    std::string date;
  };
  struct TransactionText {
    Id id = 0;
    std::string date;
    Pence amount = 0;
    std::string payee;
    std::string description;
    Id account_id = 0;
  };
  struct TransactionChange {
    bool set_category = false;
    std::optional<Id> category_id;
    std::optional<std::string> cat_source;
    std::optional<double> cat_confidence;
    std::optional<std::string> memo;  // set: replaces the note ("" clears it)
    bool set_planned = false;
    std::optional<Id> planned_id;
    std::optional<std::string> planned_date;
    bool set_review = false;
    std::optional<ReviewReason> review;
  };
  // Rows of a statement to add, with the bank's own id for later duplicate checks.
  struct ImportedRow {
    NewTransaction transaction;
    std::string bank_id;
  };
  // A transaction of an account that a new statement may repeat.
  struct DuplicateCandidate {
    Id id = 0;
    std::string date;
    Pence amount = 0;
    std::string payee;
    std::string description;
    std::string bank_key;  // keyed hash of the bank's id (hex), empty when none
  };
  struct NewImport {
    Id account_id = 0;
    std::string filename;
    std::string kind;
    std::string file;  // the uploaded bytes (sealed by the store)
    std::optional<Id> created_by;
  };
  struct Import {
    Id id = 0;
    Id account_id = 0;
    std::string filename;
    std::string kind;
    ImportStatus status = ImportStatus::reading;
    std::string message;
    std::optional<std::string> layout_signature;
    std::optional<std::string> mapping;  // JSON
    std::optional<std::string> pending;  // JSON, opened
    std::optional<std::string> stats;    // JSON
    std::optional<Pence> statement_opening, statement_closing;
    std::optional<std::string> statement_date;
    std::optional<std::string> account_start;  // JSON
    std::optional<Id> created_by;
    std::string created_at;
    std::optional<std::string> finished_at;
  };
  // What an import's state becomes; every member is written.
  struct ImportState {
    ImportStatus status = ImportStatus::reading;
    std::string message;
    std::string kind;
    std::optional<std::string> layout_signature;
    std::optional<std::string> mapping;
    std::optional<std::string> pending;
    std::optional<std::string> stats;
    std::optional<Pence> statement_opening, statement_closing;
    std::optional<std::string> statement_date;
    std::optional<std::string> account_start;
    bool finished = false;
  };
  struct ColumnLayout {
    std::string signature;
    std::string mapping;  // JSON
  };

  virtual Result<Transaction> transaction(Id budget_id, Id transaction_id) = 0;
  // How many match and the sum of their amounts.
  virtual std::pair<std::int64_t, Pence> transaction_totals(Id budget_id,
                                                            const TransactionFilter& filter) = 0;
  // A page of matches, newest first (one date's rows together, later-added first).
  virtual std::vector<Transaction> transaction_page(Id budget_id, const TransactionFilter& filter,
                                                    std::int64_t limit, std::int64_t offset) = 0;
  virtual std::vector<TransactionKey> transaction_keys(Id budget_id,
                                                       const TransactionFilter& filter) = 0;
  // In the order of `ids`; ids not in the budget are left out.
  virtual std::vector<Transaction> transactions_by_id(Id budget_id, const std::vector<Id>& ids) = 0;
  // Every transaction, oldest first, for the export.
  virtual void each_transaction(Id budget_id, const std::function<void(const Transaction&)>& fn) = 0;
  virtual Result<Done> change_transaction(Id budget_id, Id transaction_id,
                                          const TransactionChange& change) = 0;
  // Makes the transaction one side of a transfer, paired with `partner` when given.
  virtual Result<Done> mark_transfer(Id budget_id, Id transaction_id, std::optional<Id> partner) = 0;
  // Takes the transfer off the transaction and its other side.
  virtual Result<Done> unmark_transfer(Id budget_id, Id transaction_id) = 0;
  // The best other side for a transfer: the opposite amount in another of the budget's accounts
  // within a few days, not yet a transfer.
  virtual std::optional<Id> transfer_partner(Id budget_id, Id transaction_id) = 0;
  // The other side of the transaction's transfer.
  virtual std::optional<Transaction> transfer_other_side(Id budget_id, Id transaction_id) = 0;
  // Removes one transaction with the changes about it (all but `keep_change`, the record of this
  // removal when it has one) and its transfer: the other side becomes a plain transaction again.
  // Every removal of a transaction goes through here, whoever asks.
  virtual Result<Done> delete_transaction(Id budget_id, Id transaction_id,
                                          std::optional<Id> keep_change = std::nullopt) = 0;
  virtual bool category_in_budget(Id budget_id, Id category_id) = 0;
  virtual bool planned_in_budget(Id budget_id, Id planned_id) = 0;

  // Imports.
  virtual Id create_import(Id budget_id, const NewImport& import) = 0;
  virtual Result<Import> import(Id budget_id, Id import_id) = 0;
  virtual std::vector<Import> imports(Id budget_id) = 0;  // newest first
  virtual std::optional<std::string> import_file(Id budget_id, Id import_id) = 0;
  virtual void set_import_state(Id budget_id, Id import_id, const ImportState& state) = 0;
  // Moves an import from `from` to `to` (and its message); false when it was not in `from`.
  virtual bool claim_import(Id budget_id, Id import_id, ImportStatus from, ImportStatus to,
                            const std::string& message) = 0;
  // Forgets the uploaded bytes and pending rows (thrown away or undone).
  virtual void purge_import(Id budget_id, Id import_id) = 0;
  // The account's transactions dated within [from, to], for duplicate checks.
  virtual std::vector<DuplicateCandidate> duplicate_candidates(Id budget_id, Id account_id,
                                                               const std::string& from,
                                                               const std::string& to) = 0;
  // The keyed hash a transaction's bank id is kept as (hex), matching DuplicateCandidate.
  virtual std::string bank_key(Id account_id, const std::string& bank_id) = 0;
  virtual std::vector<Id> add_imported(Id budget_id, const std::vector<ImportedRow>& rows) = 0;
  // Whether the account has any transaction at all.
  virtual bool account_has_transactions(Id budget_id, Id account_id) = 0;
  // The account's balance at the end of `date`: opening plus every amount up to that day.
  virtual Pence balance_on(Id budget_id, Id account_id, const std::string& date) = 0;
  virtual void set_account_start(Id budget_id, Id account_id, Pence opening_pence,
                                 const std::string& opening_date) = 0;
  // The import skipped these transactions as already in the account: they are in its statement
  // too (see remove_import_transactions).
  virtual void claim_transactions(Id budget_id, Id import_id, const std::vector<Id>& ids) = 0;
  struct ImportRemoval {
    std::int64_t removed = 0;
    std::int64_t kept = 0;      // handed over to a later import whose statement holds them
    std::optional<Id> heir;     // the import that took the first of those over
  };
  // Takes an import's transactions away: those a later import (still added) skipped as already
  // there are handed over to it, with the changes about them; the rest go with their changes,
  // transfers and the import's own checks.
  virtual ImportRemoval remove_import_transactions(Id budget_id, Id import_id) = 0;
  // What an import remembers of the account's start before it moved it (JSON), or none.
  virtual void set_import_account_start(Id budget_id, Id import_id,
                                        const std::optional<std::string>& account_start) = 0;
  // The sum of the account's amounts dated before `date`, and its earliest date (none: empty).
  virtual Pence account_sum_before(Id budget_id, Id account_id, const std::string& date) = 0;
  virtual std::optional<std::string> account_first_date(Id budget_id, Id account_id) = 0;
  virtual std::vector<ColumnLayout> column_layouts(Id budget_id) = 0;
  virtual void remember_layout(Id budget_id, const std::string& signature,
                               const std::string& mapping, std::optional<Id> account_id) = 0;
  // What a search that keeps the texts in memory checks before trusting them: how many
  // transactions the budget holds and how many were ever removed from it. While `removed` stays
  // the same, the budget's transactions are those held plus any with a higher id.
  struct TextsStamp {
    std::int64_t count = 0;
    std::int64_t removed = 0;
    bool operator==(const TextsStamp&) const = default;
  };
  virtual TextsStamp texts_stamp(Id budget_id) = 0;
  // The budget's transactions with an id above `after` (0: all of them), payees and
  // descriptions opened, in no particular order.
  virtual std::vector<TransactionText> transaction_texts_after(Id budget_id, Id after) = 0;

  // ---- plan: planned items, month amounts, reading transactions by month (store/sqlite_plan.cpp) ----

  // A planned item as stored. The schedule's fields are kept as the checked texts and numbers
  // they arrive as; the calendar library reads them (plan/plan_data.h converts).
  struct PlannedFields {
    std::string name;
    Pence amount = 0;  // signed: money in positive
    std::string freq;  // once, weekly, fortnightly, four_weekly, monthly, quarterly, yearly
    std::string start;                // YYYY-MM-DD
    std::optional<std::string> end;   // YYYY-MM-DD; none: no end
    std::optional<int> day;           // 1..31, -1 the last day; none: the start's day
    bool last_working = false;
    std::string shift = "none";       // none, before, after
    std::optional<Id> category_id;
    std::optional<Id> account_id;     // none: any account
    std::string match;                // words in the statement; empty: the name is used
    double tolerance_pct = 10;
    bool active = true;
    std::string created_by = "user";  // user or ai; set when added, kept by updates
  };
  struct Planned {
    Id id = 0;
    PlannedFields fields;
  };
  // A payment matched to one due date of a planned item.
  struct PlannedPayment {
    Id planned_id = 0;
    std::string planned_date;  // the due date it paid
    Id transaction_id = 0;
    std::string date;          // the day it was paid
    Pence amount = 0;
  };

  // Planned items, oldest first. Adding and updating answer not_found when the category or the
  // account named is not the budget's (an update also when the item is not).
  virtual std::vector<Planned> planned(Id budget_id) = 0;
  virtual Result<Id> add_planned(Id budget_id, const PlannedFields& fields) = 0;
  virtual Result<Done> update_planned(Id budget_id, Id planned_id, const PlannedFields& fields) = 0;
  // Its matched payments stay where they are, no longer matched: planned_id and planned_date
  // are both cleared (their category stays).
  virtual Result<Done> delete_planned(Id budget_id, Id planned_id) = 0;
  // Every payment matched to a planned item of the budget, oldest first; with `due_from`
  // (YYYY-MM-DD), only those paying due dates from that day on.
  virtual std::vector<PlannedPayment> planned_payments(Id budget_id,
                                                       const std::string& due_from = {}) = 0;

  // Plan matching, called by the AI's pass after imports and entries: read `planned` and
  // `planned_payments` (the paid dates), the payments that could still pay a due date, then
  // match each with calendar/matching.h and record it with `match_to_plan`.
  struct PaymentToMatch {
    Id id = 0;
    std::string date;
    Pence amount = 0;
    std::string payee;
    std::string description;
    Id account_id = 0;
    std::optional<Id> category_id;
  };
  // Transactions dated from `from` to `to` (both included) that pay no planned item and are not
  // transfers, oldest first.
  virtual std::vector<PaymentToMatch> unmatched_payments(Id budget_id, const std::string& from,
                                                         const std::string& to) = 0;
  struct PlanMatched {
    // The payment had no category and took the item's, with cat_source "plan".
    bool category_set = false;
    std::optional<Id> category_id;
  };
  // Sets the transaction's planned_id and planned_date, and its category (cat_source "plan")
  // when it has none and the item has one. not_found when either is not the budget's.
  virtual Result<PlanMatched> match_to_plan(Id budget_id, Id transaction_id, Id planned_id,
                                            const std::string& planned_date) = 0;
  // Undoes a match: clears planned_id and planned_date, and the category when the match set it
  // (cat_source "plan").
  virtual Result<Done> unmatch_from_plan(Id budget_id, Id transaction_id) = 0;

  // A category's amount from a budget month on (month key YYYY-MM).
  struct MonthAmount {
    Id category_id = 0;
    std::string month;
    Pence amount = 0;   // zero or more
    std::string set_by;  // user or ai
  };
  // What the months from `from_month` to `to_month` need: each category's latest amount at or
  // before `from_month`, and every amount after it up to `to_month`, in month order.
  virtual std::vector<MonthAmount> month_amounts(Id budget_id, const std::string& from_month,
                                                 const std::string& to_month) = 0;
  // Sets (or replaces) a category's amount for one month; not_found when the category is not
  // the budget's. `set_by` is "user" (with the user) or "ai" (a re-plan).
  virtual Result<Done> set_month_amount(Id budget_id, Id category_id, const std::string& month,
                                        Pence amount, const std::string& set_by,
                                        std::optional<Id> user_id) = 0;

  // Transactions as the month arithmetic reads them.
  struct BudgetTransaction {
    Id id = 0;
    std::string date;
    Pence amount = 0;
    std::optional<Id> category_id;
    Id account_id = 0;
    bool transfer = false;  // one side of a transfer between the user's own accounts
  };
  // Dated from `from` to `to`, both included.
  virtual std::vector<BudgetTransaction> transactions_between(Id budget_id, const std::string& from,
                                                              const std::string& to) = 0;
  // The date of the budget's first transaction; none when it has none.
  virtual std::optional<std::string> first_transaction_date(Id budget_id) = 0;

  // Home's getting-started steps.
  struct SetupProgress {
    bool accounts = false;  // there is an account
    bool imported = false;  // a statement was imported
    bool planned = false;   // the plan has items
    bool amounts = false;   // a category amount was set
  };
  virtual SetupProgress setup_progress(Id budget_id) = 0;
  // Takes away a category's own amount for one month, so the month carries the earlier amount
  // (or the plan's) again: undoing a re-plan that set it.
  virtual void clear_month_amount(Id budget_id, Id category_id, const std::string& month) = 0;

  // ---- ai: rules, learned payees, the AI's state (store/sqlite_ai.cpp) ----
  // A budget's settings without a user (the job worker's passes); nullopt: no such budget.
  virtual std::optional<BudgetSettings> ai_settings(Id budget_id) = 0;
  // Transactions as the AI reads them (payees and descriptions opened): all of the budget's,
  // or only `ids` when given. In date order, then id.
  virtual std::vector<Transaction> ai_transactions(Id budget_id,
                                                     const std::optional<std::vector<Id>>& ids) = 0;
  // Sets a transaction's category with who chose it (all three may be null); false when the
  // transaction is not in the budget.
  virtual bool ai_set_category(Id budget_id, Id transaction_id, std::optional<Id> category_id,
                               const std::optional<std::string>& cat_source,
                               std::optional<double> cat_confidence) = 0;
  // Why a transaction waits in Review (null: nothing waits).
  virtual void ai_set_review(Id budget_id, Id transaction_id,
                             const std::optional<ReviewReason>& review) = 0;
  virtual void ai_mark_seen(Id budget_id, const std::vector<Id>& transaction_ids) = 0;
  // Transactions waiting in Review for a reason of their own (`review` set), oldest first.
  virtual std::vector<Transaction> ai_waiting_transactions(Id budget_id, std::int64_t limit = -1,
                                                          std::int64_t offset = 0) = 0;
  // How many ai_waiting_transactions gives in all.
  virtual std::int64_t ai_waiting_total(Id budget_id) = 0;
  // Marks two transactions as one transfer; the transfer's id.
  virtual Id ai_link_transfer(Id budget_id, Id out_id, Id in_id, const std::string& created_by) = 0;
  // Undoes a transfer: both sides lose the mark and the pair is forgotten.
  virtual void ai_unlink_transfer(Id budget_id, Id transfer_id) = 0;
  // Budgets with transactions the AI's pass has not looked at yet.
  virtual std::vector<Id> ai_budgets_with_unseen() = 0;

  // Rules, in the order the rules page lists them (the user's first, then learned; oldest first).
  virtual std::vector<Rule> rules(Id budget_id) = 0;
  virtual Result<Rule> rule(Id budget_id, Id rule_id) = 0;
  virtual Id add_rule(Id budget_id, const RuleFields& fields) = 0;
  virtual Result<Done> update_rule(Id budget_id, Id rule_id, const RuleFields& fields) = 0;
  virtual Result<Done> delete_rule(Id budget_id, Id rule_id) = 0;
  virtual void count_rule_hits(Id budget_id, Id rule_id, std::int64_t hits) = 0;

  // The AI's own per-budget state (the classifier's training mark, last note days, …).
  virtual std::optional<std::string> ai_state(Id budget_id, const std::string& key) = 0;
  virtual void set_ai_state(Id budget_id, const std::string& key, const std::string& value) = 0;
  // Every budget that has been set up (the daily notes go round them).
  virtual std::vector<Id> ai_budget_ids() = 0;
};

}  // namespace ostrel::store
