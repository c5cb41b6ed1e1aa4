#pragma once
// The budget's side of the AI's pass: re-planning overspent categories of the current budget
// month, pointing out unplanned spending, and the weekly and month-end notes, with the daily
// check that writes the notes when no import comes.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "ai/wiring/pass.h"
#include "common/date.h"
#include "jobs/worker.h"
#include "http/refusal.h"
#include "store/store.h"

namespace ostrel::ai {

// Runs last in the pass, once plan matching, transfers and categories are settled for the new
// transactions (`fresh`): re-plans the current budget month when some of them fall in it, points
// out the unplanned spending among them, then writes the notes due on `today`.
// Works in short units of `batch` transactions; `checkpoint` is called first in each unit and
// may throw to end the pass there.
void run_budget_pass(store::Store& store, store::Id budget_id, const std::set<store::Id>& fresh,
                     Date today, PassCounts& counts, const std::function<void()>& checkpoint = {},
                     std::size_t batch = 400);

// Writes the notes due on `today` when the budget's notes are on: the weekly note on a Monday,
// the month-end note on the last day of a budget month; each at most once. How many it wrote.
int write_notes(store::Store& store, store::Id budget_id, Date today);

// The answers of a re-plan, inside decide.cpp's all-or-nothing unit: a refusal they return undoes it.
// Approving applies the proposed moves when they still fit the month's amounts; undoing takes
// the moves back from the amounts as they are now.
http::Refused approve_budget_move(store::Store& store, store::Id budget_id, const store::Change& c,
                                  store::Id user_id);
http::Refused undo_budget_move(store::Store& store, store::Id budget_id, const store::Change& c,
                               store::Id user_id);

// The daily check: a thread of its own looks at the date when it starts and every `every`
// after; on a new day it posts the notes of each budget that has one due on the job worker.
class DailyNotes {
 public:
  DailyNotes(store::Store& store, jobs::Worker& worker,
             std::chrono::minutes every = std::chrono::minutes(10));
  ~DailyNotes();
  DailyNotes(const DailyNotes&) = delete;
  DailyNotes& operator=(const DailyNotes&) = delete;
  void stop();

  // One round for `day`: how many budgets got their notes posted.
  static int check(store::Store& store, jobs::Worker& worker, Date day);

 private:
  void run();

  store::Store& store_;
  jobs::Worker& worker_;
  std::chrono::minutes every_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace ostrel::ai
