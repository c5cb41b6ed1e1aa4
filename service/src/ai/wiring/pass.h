#pragma once
// The AI's pass over a budget's new transactions, run on the job worker after an import or a
// transaction entered by hand, and learning from the user's category choices.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <functional>
#include <optional>
#include <string>

#include "jobs/worker.h"
#include "store/store.h"

namespace ostrel::ai {

// How a pass ended.
enum class PassEnd {
  finished,
  stopped,    // the service is stopping: what is left waits for the next start
  cancelled,  // an import of the budget was undone meanwhile: the pass starts again
  timed_out,  // it ran past its time limit: what is left waits, and the log says so
};

// What may cut a pass short. Between two of its short units a pass asks `stop` and looks at the
// clock; an undo of an import cancels it (cancel_passes).
struct PassControl {
  std::function<bool()> stop;
  std::chrono::milliseconds time_limit = std::chrono::minutes(5);
  std::size_t batch = 400;  // transactions written in one unit
};

// What one pass did, for the log and the benchmark.
struct PassCounts {
  PassEnd end = PassEnd::finished;
  int seen = 0;
  int categorised = 0;  // applied by a rule, a learned payee or the classifier
  int proposed = 0;     // categories waiting in Review
  int need_category = 0;
  int transfers = 0;    // pairs marked
  int transfers_proposed = 0;
  int matched = 0;       // payments matched to planned items
  int matched_proposed = 0;  // payments the AI thinks pay a planned item, waiting in Review
  int planned_new = 0;   // regular payments added to the plan
  int planned_proposed = 0;
  int planned_update = 0;  // planned amounts changed to a new price
  int planned_update_proposed = 0;
  int replans = 0;     // budget moves made or proposed
  int unexpected = 0;  // unplanned spending pointed out
  int notes = 0;       // weekly and month-end notes written
};

// Works through every transaction of the budget the AI has not seen yet, a batch at a time: each
// batch's writes land together or not at all, and each unit is short, so people and other
// budgets never wait long for the database. What is left unseen when a pass ends early is the
// next pass's work (a transaction is marked seen in the same unit as the AI's choices for it).
PassCounts run_pass(store::Store& store, store::Id budget_id, const PassControl& control = {});

// Work left by a stop: the pass of every budget with transactions the AI has not seen is wanted
// again. How many budgets had some.
int resume_passes(store::Store& store);

// Runs the AI's wanted passes on the job worker, whichever budget's, as this instance has room:
// a pass another instance left (it stopped or died) is taken up within `poll`.
class PassTaker {
 public:
  PassTaker(store::Store& store, jobs::Worker& worker,
            std::chrono::milliseconds poll = std::chrono::seconds(1));
  ~PassTaker();  // as stop()
  PassTaker(const PassTaker&) = delete;
  PassTaker& operator=(const PassTaker&) = delete;
  void stop();

 private:
  void run();
  store::Store& store_;
  jobs::Worker& worker_;
  std::chrono::milliseconds poll_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

// The budget's wanted pass, on the job worker, unless another instance holds it already.
void post_pass(store::Store& store, jobs::Worker& worker, store::Id budget_id);

// Learns a rule for the transaction's payee when the user chose `category_id` for a transaction
// whose category the AI chose, or that had none. True when a rule was learned (or updated).
bool learn_from_choice(store::Store& store, store::Id budget_id, store::Id transaction_id,
                       std::optional<store::Id> before,
                       const std::optional<std::string>& before_source,
                       std::optional<store::Id> category_id);

// A transaction's category settled by someone other than the AI: proposals about it are
// answered (approved when they proposed that category) and it no longer waits for a category.
void settle_category(store::Store& store, store::Id budget_id, const store::Transaction& t,
                     std::optional<store::Id> category_id);

// A rule run over the budget's existing transactions: those it decides and whose category was
// not chosen by the user get its category. How many it changed.
int apply_rule(store::Store& store, store::Id budget_id, store::Id rule_id);

}  // namespace ostrel::ai
