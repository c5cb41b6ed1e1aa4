#pragma once
// People, their sessions, budgets with their roles and settings, accounts, groups and
// categories.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/date.h"
#include "store/base.h"

namespace ostrel::store {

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

class BudgetStore : public virtual Unit {
 public:
  virtual ~BudgetStore() = default;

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
};

}  // namespace ostrel::store
