#pragma once
// The store: one implementation over the small database layer (store/db), on either of its
// drivers, an embedded SQLite file in WAL mode (the default) or a PostgreSQL server that several
// instances share. Connections are pooled (readers run in parallel, write units queue on one
// lock); `atomically` pins one connection to the calling thread so every call inside joins the
// same transaction.
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>

#include "store/db/db.h"
#include "store/identity.h"
#include "store/reports.h"
#include "store/sealer.h"
#include "store/store.h"

namespace ostrel::store {

class SqlStore final : public Store {
 public:

  // Opens (or creates) the database and applies the migrations it has not seen yet. Throws
  // std::runtime_error with a sentence for the log when the database cannot be used.
  SqlStore(const db::Location& where, Sealer sealer);
  // A SQLite file.
  SqlStore(const std::filesystem::path& file, Sealer sealer)
      : SqlStore(db::Location{db::Dialect::sqlite, file, {}}, std::move(sealer)) {}
  ~SqlStore() override;

  int schema_version();
  db::Dialect dialect() const { return where_.dialect; }

  // Brings the query planner's statistics up to date (a bounded ANALYZE, a few milliseconds at
  // any size). The store does this itself after a unit that added many transactions, and at
  // start when the transactions have none yet.
  void refresh_statistics();

  // What a migration does after its SQL, in the same transaction: SQL cannot seal (013 seals
  // plain texts). For the migration tests, which build databases of each version.
  static void migration_code(int number, db::Connection& c, const Sealer& sealer);

  void atomically(const std::function<void()>& work) override;
  bool commit_if(const std::function<bool()>& work) override;

  User upsert_user(const std::string& subject, const std::string& email,
                   const std::string& name) override;
  Id create_session(Id user_id, const std::string& token_hash, const std::string& label,
                    const std::string& mode, const std::string& expires_at) override;
  std::optional<SignedIn> find_session(const std::string& token_hash) override;
  void touch_session(Id session_id, const std::string& expires_at) override;
  std::vector<Session> sessions_of(Id user_id) override;
  bool delete_session(Id user_id, Id session_id) override;

  Id ensure_personal_budget(const User& user) override;
  Id create_household(Id owner_id, const std::string& name) override;
  std::vector<BudgetEntry> budgets_of(Id user_id) override;
  std::optional<Membership> membership(Id user_id, Id budget_id) override;
  std::vector<Member> members(Id budget_id) override;
  void accept_terms(Id budget_id, Id user_id) override;
  void set_up(Id budget_id, int month_start, const std::vector<StarterGroup>& starter) override;
  void update_settings(Id budget_id, const BudgetSettings& settings) override;

  std::vector<Account> accounts(Id budget_id) override;
  Result<Account> account(Id budget_id, Id account_id) override;
  Id add_account(Id budget_id, const AccountFields& fields) override;
  Result<Done> update_account(Id budget_id, Id account_id, const AccountFields& fields) override;
  Result<Done> set_account_archived(Id budget_id, Id account_id, bool archived) override;
  Result<Done> delete_account(Id budget_id, Id account_id) override;

  std::vector<Group> groups(Id budget_id) override;
  std::vector<Category> categories(Id budget_id) override;
  Result<Id> add_group(Id budget_id, const std::string& name) override;
  Result<Done> rename_group(Id budget_id, Id group_id, const std::string& name) override;
  Result<Id> add_category(Id budget_id, const CategoryFields& fields) override;
  Result<Done> update_category(Id budget_id, Id category_id, const CategoryFields& fields) override;
  Result<Removal> remove_category(Id budget_id, Id category_id) override;

  std::vector<Id> add_transactions(Id budget_id, const std::vector<NewTransaction>& rows) override;

  std::int64_t review_count(Id budget_id) override;

  // ---- change log (store/sql_changes.cpp) ----
  Id record_change(Id budget_id, const NewChange& change) override;
  std::vector<Change> changes(Id budget_id, int limit, const std::optional<ChangeKind>& kind,
                              std::int64_t offset = 0) override;
  std::int64_t change_total(Id budget_id, const std::optional<ChangeKind>& kind) override;
  std::vector<Change> proposed_changes(Id budget_id, std::int64_t limit = -1,
                                       std::int64_t offset = 0) override;
  std::vector<Change> changes_for_target(Id budget_id, const std::string& target,
                                         const std::string& target_id) override;
  Result<Change> change(Id budget_id, Id change_id) override;
  bool set_change_status(Id budget_id, Id change_id, ChangeStatus from, ChangeStatus to,
                         std::optional<Id> decided_by) override;
  void update_change(Id budget_id, Id change_id, const std::string& data,
                     const std::optional<std::string>& undo) override;
  bool record_note(Id budget_id, const Note& note) override;
  std::optional<Note> latest_note(Id budget_id) override;

  // ---- ledger (store/sql_ledger.cpp) ----
  Result<Transaction> transaction(Id budget_id, Id transaction_id) override;
  std::pair<std::int64_t, Pence> transaction_totals(Id budget_id,
                                                    const TransactionFilter& filter) override;
  std::vector<Transaction> transaction_page(Id budget_id, const TransactionFilter& filter,
                                            std::int64_t limit, std::int64_t offset) override;
  std::vector<TransactionKey> transaction_keys(Id budget_id, const TransactionFilter& filter) override;
  std::vector<Transaction> transactions_by_id(Id budget_id, const std::vector<Id>& ids) override;
  void each_transaction(Id budget_id, const std::function<void(const Transaction&)>& fn) override;
  Result<Done> change_transaction(Id budget_id, Id transaction_id,
                                  const TransactionChange& change) override;
  Result<Id> mark_transfer(Id budget_id, Id transaction_id, std::optional<Id> partner,
                           const TransferBy& by = {}) override;
  Result<Done> unmark_transfer(Id budget_id, Id transaction_id) override;
  std::optional<Id> transfer_partner(Id budget_id, Id transaction_id) override;
  std::optional<Transaction> transfer_other_side(Id budget_id, Id transaction_id) override;
  Result<Done> delete_transaction(Id budget_id, Id transaction_id,
                                  std::optional<Id> keep_change = std::nullopt) override;
  bool category_in_budget(Id budget_id, Id category_id) override;
  bool planned_in_budget(Id budget_id, Id planned_id) override;
  Id create_import(Id budget_id, const NewImport& import) override;
  Result<Import> import(Id budget_id, Id import_id) override;
  std::vector<Import> imports(Id budget_id) override;
  std::optional<std::string> import_file(Id budget_id, Id import_id) override;
  void set_import_state(Id budget_id, Id import_id, const ImportState& state) override;
  bool claim_import(Id budget_id, Id import_id, ImportStatus from, ImportStatus to,
                    const std::string& message) override;
  void purge_import(Id budget_id, Id import_id) override;
  std::vector<DuplicateCandidate> duplicate_candidates(Id budget_id, Id account_id,
                                                       const std::string& from,
                                                       const std::string& to) override;
  std::string bank_key(Id account_id, const std::string& bank_id) override;
  std::vector<Id> add_imported(Id budget_id, const std::vector<ImportedRow>& rows) override;
  bool account_has_transactions(Id budget_id, Id account_id) override;
  Pence balance_on(Id budget_id, Id account_id, const std::string& date) override;
  void set_account_start(Id budget_id, Id account_id, Pence opening_pence,
                         const std::string& opening_date) override;
  void claim_transactions(Id budget_id, Id import_id, const std::vector<Id>& ids) override;
  ImportRemoval remove_import_transactions(Id budget_id, Id import_id) override;
  void set_import_account_start(Id budget_id, Id import_id,
                                const std::optional<std::string>& account_start) override;
  Pence account_sum_before(Id budget_id, Id account_id, const std::string& date) override;
  std::optional<std::string> account_first_date(Id budget_id, Id account_id) override;
  std::vector<ColumnLayout> column_layouts(Id budget_id) override;
  void remember_layout(Id budget_id, const std::string& signature, const std::string& mapping,
                       std::optional<Id> account_id) override;
  TextsStamp texts_stamp(Id budget_id) override;
  std::vector<TransactionText> transaction_texts_after(Id budget_id, Id after) override;

  // ---- plan (store/sql_plan.cpp) ----
  std::vector<Planned> planned(Id budget_id) override;
  Result<Id> add_planned(Id budget_id, const PlannedFields& fields) override;
  Result<Done> update_planned(Id budget_id, Id planned_id, const PlannedFields& fields) override;
  Result<Done> delete_planned(Id budget_id, Id planned_id) override;
  std::vector<PlannedPayment> planned_payments(Id budget_id,
                                               const std::string& due_from = {}) override;
  std::vector<PaymentToMatch> unmatched_payments(Id budget_id, const std::string& from,
                                                 const std::string& to) override;
  Result<PlanMatched> match_to_plan(Id budget_id, Id transaction_id, Id planned_id,
                                    const std::string& planned_date) override;
  Result<Done> unmatch_from_plan(Id budget_id, Id transaction_id) override;
  std::vector<MonthAmount> month_amounts(Id budget_id, const std::string& from_month,
                                         const std::string& to_month) override;
  Result<Done> set_month_amount(Id budget_id, Id category_id, const std::string& month,
                                Pence amount, const std::string& set_by,
                                std::optional<Id> user_id) override;
  std::vector<BudgetTransaction> transactions_between(Id budget_id, const std::string& from,
                                                      const std::string& to) override;
  std::optional<std::string> first_transaction_date(Id budget_id) override;
  std::optional<std::string> last_transaction_date(Id budget_id) override;
  SetupProgress setup_progress(Id budget_id) override;
  void clear_month_amount(Id budget_id, Id category_id, const std::string& month) override;

  // ---- ai (store/sql_ai.cpp) ----
  std::optional<BudgetSettings> ai_settings(Id budget_id) override;
  std::vector<Transaction> ai_transactions(Id budget_id,
                                             const std::optional<std::vector<Id>>& ids) override;
  std::vector<Transaction> ai_transactions_between(Id budget_id, const std::string& from,
                                                     const std::string& to) override;
  std::vector<Id> ai_unseen(Id budget_id) override;
  ClassifierStamp classifier_stamp(Id budget_id) override;
  void ai_mark_seen(Id budget_id, const std::vector<Id>& transaction_ids) override;
  std::vector<Transaction> ai_waiting_transactions(Id budget_id, std::int64_t limit = -1,
                                                  std::int64_t offset = 0) override;
  std::int64_t ai_waiting_total(Id budget_id) override;
  std::vector<Id> ai_budgets_with_unseen() override;
  std::vector<Rule> rules(Id budget_id) override;
  Result<Rule> rule(Id budget_id, Id rule_id) override;
  Id add_rule(Id budget_id, const RuleFields& fields) override;
  Result<Done> update_rule(Id budget_id, Id rule_id, const RuleFields& fields) override;
  Result<Done> delete_rule(Id budget_id, Id rule_id) override;
  void count_rule_hits(Id budget_id, Id rule_id, std::int64_t hits) override;
  std::optional<std::string> ai_state(Id budget_id, const std::string& key) override;
  void set_ai_state(Id budget_id, const std::string& key, const std::string& value) override;
  std::vector<Id> ai_budget_ids() override;

  void want_pass(Id budget_id) override;
  bool pass_wanted(Id budget_id) override;
  std::unique_ptr<PassClaim> take_pass(std::optional<Id> budget_id = std::nullopt) override;
  std::int64_t pass_generation(Id budget_id) override;
  void cancel_passes(Id budget_id) override;

  // ---- what instances share (store/sql_shared.cpp) ----
  bool once_per(const std::string& name, const std::string& period,
                const std::function<void()>& work) override;
  void housekeep() override;

  // ---- reports (store/sql_reports.cpp) ----
  std::vector<DaySum> day_category_sums(Id budget_id, const std::string& from,
                                        const std::string& to) override;
  std::vector<AccountBalance> balances_before(Id budget_id, const std::string& date) override;
  std::vector<AccountDay> account_days(Id budget_id, const std::string& from,
                                       const std::string& to) override;

  // ---- the built-in sign-in and household people (store/sql_identity.cpp) ----
  std::optional<Login> create_login(const std::string& sub, const std::string& email, const std::string& name,
                                    const std::string& password_hash) override;
  bool any_login() override;
  std::optional<Login> login_by_email(const std::string& email) override;
  std::optional<Login> login_by_sub(const std::string& sub) override;
  std::optional<Login> login_of(Id user_id) override;
  void set_password(Id user_id, const std::string& password_hash) override;
  Id create_id_session(Id user_id, const std::string& token_hash,
                       const std::string& expires_at) override;
  std::optional<std::pair<Id, User>> find_id_session(const std::string& token_hash) override;
  void delete_id_session(Id id_session_id) override;
  void link_session(Id session_id, Id id_session_id) override;
  void end_origin_of(Id session_id) override;
  void end_other_sessions(Id user_id, std::optional<Id> keep_id_session) override;
  void add_auth_code(const std::string& code_hash, const AuthCode& code,
                     const std::string& expires_at) override;
  std::optional<AuthCode> take_auth_code(const std::string& code_hash) override;
  void add_reset_code(const std::string& code_hash, Id user_id,
                      const std::string& expires_at) override;
  std::optional<Id> take_reset_code(const std::string& code_hash) override;
  Id add_invitation(Id budget_id, const std::string& code_hash, Role role, Id made_by,
                    const std::string& expires_at) override;
  std::vector<Invitation> open_invitations(Id budget_id) override;
  std::optional<Invitation> invitation_by_code(const std::string& code_hash) override;
  bool accept_invitation(Id invitation_id, Id user_id) override;
  bool withdraw_invitation(Id budget_id, Id invitation_id) override;
  bool set_role(Id budget_id, Id user_id, Role role) override;
  bool remove_member(Id budget_id, Id user_id) override;
  int owner_count(Id budget_id) override;
  void log_people(Id budget_id, const std::string& text) override;
  std::vector<PeopleEvent> people_log(Id budget_id, int limit) override;
  std::optional<std::string> signing_key() override;
  std::string keep_signing_key(const std::string& pem) override;
  std::optional<SignInFailures> sign_in_failures(const std::string& key) override;
  void sign_in_failed(const std::string& key, std::int64_t now) override;
  void sign_in_succeeded(const std::string& key) override;

 private:
  class Lease;
  class Claim;
  std::unique_ptr<db::Connection> open_connection();
  // A pooled connection kept longer than one call (a claim, a turn), and its return.
  std::unique_ptr<db::Connection> borrow();
  void give_back(std::unique_ptr<db::Connection> c);
  void migrate(db::Connection& c);
  void refresh_statistics(db::Connection& c);
  void refresh_statistics_if_grown(db::Connection& c);

  db::Location where_;
  Sealer sealer_;
  const std::uint64_t serial_;  // this store among those opened in the process
  std::atomic<std::int64_t> added_since_statistics_{0};  // transactions
  std::mutex pool_mutex_;
  std::vector<std::unique_ptr<db::Connection>> idle_;
  // SQLite is one process: the passes this process holds, and its one periodic turn at a time.
  // PostgreSQL holds both in the server, for every instance.
  std::mutex held_mutex_;
  std::set<Id> held_passes_;
  std::mutex turn_mutex_;
};

}  // namespace ostrel::store
