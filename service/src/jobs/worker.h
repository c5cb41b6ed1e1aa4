#pragma once
// The job worker: a small pool of threads working through a queue of budget jobs (reading
// statements, the AI's passes). Jobs of one budget run one at a time, in the order posted, so a
// pass never races another of the same budget; jobs of different budgets run side by side, so
// one household's big import never makes another wait for its turn.
//
// Reading statements has a lane of its own, with threads of its own: a file that takes a reader
// its whole time limit (hostile, or just huge) holds one reading thread, never the AI's passes,
// and other budgets' files are read beside it. A budget's jobs stay one at a time across lanes.
//
// `working(budget)` is true from when a job for that budget is posted until the last one has
// finished, which is what GET /jobs reports. Long jobs look at `stopping()` between short steps,
// so the service stops within moments even in the middle of a big pass.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ostrel::jobs {

class Worker {
 public:
  using BudgetId = std::int64_t;
  using Job = std::function<void()>;

  enum class Lane { work, reading };

  explicit Worker(int threads = 2, int reading_threads = 4);
  ~Worker();  // as stop()
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Queues `job` for `budget`. `name` is for the log when the job fails. A job that throws is
  // logged and dropped; the worker goes on.
  void post(BudgetId budget, std::string name, Job job, Lane lane = Lane::work);
  bool working(BudgetId budget) const;
  // True once stop() has begun: long jobs end at their next safe point.
  bool stopping() const { return stopping_flag_.load(std::memory_order_relaxed); }
  // Blocks until the queue is empty and nothing runs (tests, shutdown).
  void wait_idle();
  // Lets the jobs in hand reach their next safe point, drops the rest, joins the threads.
  void stop();

 private:
  struct Item {
    BudgetId budget;
    std::string name;
    Job job;
    Lane lane;
  };
  void run(Lane lane);
  // The first queued item of the lane whose budget has nothing running; queue_.end() when none.
  std::deque<Item>::iterator next_ready(Lane lane);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Item> queue_;
  std::unordered_map<BudgetId, int> pending_;  // queued or running, per budget
  std::unordered_set<BudgetId> running_;       // budgets with a job in hand
  bool stopping_ = false;
  std::atomic<bool> stopping_flag_{false};
  std::vector<std::thread> threads_;
};

}  // namespace ostrel::jobs
