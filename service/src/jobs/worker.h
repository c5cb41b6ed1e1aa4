#pragma once
// The job worker: one thread working through a queue of budget jobs (reading statements, the
// AI's passes). `working(budget)` is true from when a job for that budget is posted until the
// last one has finished, which is what GET /jobs reports.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace ostrel::jobs {

class Worker {
 public:
  using BudgetId = std::int64_t;
  using Job = std::function<void()>;

  Worker();
  ~Worker();  // finishes the job in hand, drops the rest, joins the thread
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Queues `job` for `budget`. `name` is for the log when the job fails. A job that throws is
  // logged and dropped; the worker goes on.
  void post(BudgetId budget, std::string name, Job job);
  bool working(BudgetId budget) const;
  // Blocks until the queue is empty and nothing runs (tests, shutdown).
  void wait_idle();
  void stop();

 private:
  struct Item {
    BudgetId budget;
    std::string name;
    Job job;
  };
  void run();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Item> queue_;
  std::unordered_map<BudgetId, int> pending_;  // queued or running, per budget
  bool running_job_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace ostrel::jobs
