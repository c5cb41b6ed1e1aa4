#pragma once
// What the AI keeps: rules, its per-budget state, which transactions it has seen, and what
// waits in Review (store/sql_ai.cpp). Its writes to transactions go through the ledger.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/base.h"
#include "store/budgets.h"
#include "store/transaction.h"

namespace ostrel::store {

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

// A budget's AI pass, taken by this instance: no other instance takes it while it is held. Let
// go without `finished` (a stop, a crash: the connection that holds it goes), the pass stays
// wanted for whichever instance takes it next.
class PassClaim {
 public:
  virtual ~PassClaim() = default;
  virtual Id budget_id() const = 0;
  // The pass is over: it is no longer wanted, unless transactions came in meanwhile that it has
  // not seen (`anyway`: a pass that ran out of time leaves those for the next import or start).
  // False when this holder should run it again (still held); true when not (no longer wanted,
  // or another instance took it up between the two).
  virtual bool finished(bool anyway) = 0;
};

class AiStore : public virtual Unit {
 public:
  virtual ~AiStore() = default;

  // Things waiting in Review: proposed changes plus transactions that need a category and that
  // no proposal covers; the same rows ai_waiting_transactions gives Review's page.
  virtual std::int64_t review_count(Id budget_id) = 0;

  // A budget's settings without a user (the job worker's passes); nullopt: no such budget.
  virtual std::optional<BudgetSettings> ai_settings(Id budget_id) = 0;
  // Transactions as the AI reads them (payees and descriptions opened): all of the budget's,
  // or only `ids` when given. In date order, then id.
  virtual std::vector<Transaction> ai_transactions(Id budget_id,
                                                     const std::optional<std::vector<Id>>& ids) = 0;
  // Transactions dated from `from` to `to` (both included), read as ai_transactions reads them.
  virtual std::vector<Transaction> ai_transactions_between(Id budget_id, const std::string& from,
                                                             const std::string& to) = 0;
  // The transactions the AI has not seen yet, in date order, then id.
  virtual std::vector<Id> ai_unseen(Id budget_id) = 0;
  // What the classifier learns from as of now (migration 016): equal stamps mean no categorised
  // transaction and no category of the budget changed between them, whoever wrote. `store` tells
  // one open database from another in the same process, so a model kept for one is never taken
  // for another's.
  struct ClassifierStamp {
    std::uint64_t store = 0;
    std::int64_t changes = 0;
    bool operator==(const ClassifierStamp&) const = default;
  };
  virtual ClassifierStamp classifier_stamp(Id budget_id) = 0;
  virtual void ai_mark_seen(Id budget_id, const std::vector<Id>& transaction_ids) = 0;
  // Transactions waiting in Review for a reason of their own (`review` set), oldest first.
  virtual std::vector<Transaction> ai_waiting_transactions(Id budget_id, std::int64_t limit = -1,
                                                          std::int64_t offset = 0) = 0;
  // How many ai_waiting_transactions gives in all.
  virtual std::int64_t ai_waiting_total(Id budget_id) = 0;
  // Budgets with transactions the AI's pass has not looked at yet.
  virtual std::vector<Id> ai_budgets_with_unseen() = 0;

  // The AI's pass of the budget is wanted: kept as a row, so the pass is run by whichever
  // instance is free, and after a stop by the next to start. Adding transactions wants it in
  // the same unit (add_transactions, add_imported).
  virtual void want_pass(Id budget_id) = 0;
  virtual bool pass_wanted(Id budget_id) = 0;
  // Takes a wanted pass that nobody holds: the budget's when one is given, otherwise the one
  // waiting longest; nullptr when there is none.
  virtual std::unique_ptr<PassClaim> take_pass(std::optional<Id> budget_id = std::nullopt) = 0;
  // The budget's generation of passes, and moving it on (an import was undone): a pass that
  // began in an older generation stops at its next unit.
  virtual std::int64_t pass_generation(Id budget_id) = 0;
  virtual void cancel_passes(Id budget_id) = 0;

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
