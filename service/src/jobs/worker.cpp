#include "jobs/worker.h"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace ostrel::jobs {

Worker::Worker(int threads, int reading_threads) {
  for (int i = 0; i < std::max(threads, 1); ++i) threads_.emplace_back([this] { run(Lane::work); });
  for (int i = 0; i < std::max(reading_threads, 1); ++i) threads_.emplace_back([this] { run(Lane::reading); });
}

Worker::~Worker() { stop(); }

void Worker::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    stopping_flag_.store(true, std::memory_order_relaxed);
  }
  wake_.notify_all();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  std::lock_guard lock(mutex_);
  queue_.clear();
  pending_.clear();
  running_.clear();
  idle_.notify_all();
}

void Worker::post(BudgetId budget, std::string name, Job job, Lane lane) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    queue_.push_back(Item{budget, std::move(name), std::move(job), lane});
    ++pending_[budget];
  }
  wake_.notify_all();  // a thread of the item's lane, whichever wakes
}

bool Worker::working(BudgetId budget) const {
  std::lock_guard lock(mutex_);
  auto it = pending_.find(budget);
  return it != pending_.end() && it->second > 0;
}

void Worker::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return (queue_.empty() && running_.empty()) || stopping_; });
}

std::deque<Worker::Item>::iterator Worker::next_ready(Lane lane) {
  for (auto it = queue_.begin(); it != queue_.end(); ++it)
    if (it->lane == lane && !running_.count(it->budget)) return it;
  return queue_.end();
}

void Worker::run(Lane lane) {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this, lane] { return stopping_ || next_ready(lane) != queue_.end(); });
    if (stopping_) return;
    auto it = next_ready(lane);
    Item item = std::move(*it);
    queue_.erase(it);
    running_.insert(item.budget);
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
    running_.erase(item.budget);
    if (--pending_[item.budget] <= 0) pending_.erase(item.budget);
    if (queue_.empty() && running_.empty()) idle_.notify_all();
    // The budget is free again: a job of it that waited may start now.
    wake_.notify_all();
  }
}

}  // namespace ostrel::jobs
