#include "jobs/worker.h"

#include <cstdio>
#include <exception>

namespace ostrel::jobs {

Worker::Worker() : thread_([this] { run(); }) {}

Worker::~Worker() { stop(); }

void Worker::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ && !thread_.joinable()) return;
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Worker::post(BudgetId budget, std::string name, Job job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    queue_.push_back(Item{budget, std::move(name), std::move(job)});
    ++pending_[budget];
  }
  wake_.notify_one();
}

bool Worker::working(BudgetId budget) const {
  std::lock_guard lock(mutex_);
  auto it = pending_.find(budget);
  return it != pending_.end() && it->second > 0;
}

void Worker::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return (queue_.empty() && !running_job_) || stopping_; });
}

void Worker::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) break;
    Item item = std::move(queue_.front());
    queue_.pop_front();
    running_job_ = true;
    lock.unlock();
    try {
      item.job();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "ostrel-budget-service: job \"%s\" failed: %s\n", item.name.c_str(),
                   e.what());
    } catch (...) {
      std::fprintf(stderr, "ostrel-budget-service: job \"%s\" failed\n", item.name.c_str());
    }
    lock.lock();
    running_job_ = false;
    if (--pending_[item.budget] <= 0) pending_.erase(item.budget);
    if (queue_.empty()) idle_.notify_all();
  }
  queue_.clear();
  pending_.clear();
  running_job_ = false;
  idle_.notify_all();
}

}  // namespace ostrel::jobs
