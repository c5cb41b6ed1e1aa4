// The job worker: one budget's jobs one at a time and in order, other budgets' jobs beside them,
// and a stop that long jobs see at their next step.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "jobs/worker.h"

namespace ostrel::jobs {
namespace {

using namespace std::chrono_literals;

TEST(Worker, OneBudgetInOrderOthersAlongside) {
  Worker worker(2);
  std::mutex m;
  std::vector<int> order;
  std::atomic<int> running_a{0}, most_a{0};
  std::atomic<bool> b_ran_during_a{false}, a_busy{false};
  for (int i = 0; i < 4; ++i)
    worker.post(1, "a", [&, i] {
      int now = ++running_a;
      most_a = std::max(most_a.load(), now);
      a_busy = true;
      std::this_thread::sleep_for(30ms);
      a_busy = false;
      --running_a;
      std::lock_guard lock(m);
      order.push_back(i);
    });
  worker.post(2, "b", [&] { b_ran_during_a = a_busy.load(); });
  EXPECT_TRUE(worker.working(1));
  worker.wait_idle();
  EXPECT_FALSE(worker.working(1));
  EXPECT_FALSE(worker.working(2));
  EXPECT_EQ(most_a, 1);  // never two of one budget at once
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_TRUE(b_ran_during_a);  // the other budget did not wait for the first one's queue
}

TEST(Worker, AFailingJobIsDroppedAndTheRestRun) {
  Worker worker(1);
  std::atomic<int> ran{0};
  worker.post(1, "throws", [] { throw std::runtime_error("boom"); });
  worker.post(1, "runs", [&] { ++ran; });
  worker.wait_idle();
  EXPECT_EQ(ran, 1);
}

TEST(Worker, StopReachesALongJobAndDropsTheQueue) {
  Worker worker(1);
  std::atomic<bool> started{false}, queued_ran{false};
  std::atomic<int> steps{0};
  worker.post(1, "long", [&] {
    started = true;
    while (!worker.stopping() && steps < 100000) {
      ++steps;
      std::this_thread::sleep_for(1ms);
    }
  });
  worker.post(1, "queued", [&] { queued_ran = true; });
  while (!started) std::this_thread::sleep_for(1ms);
  worker.stop();
  EXPECT_LT(steps, 100000);
  EXPECT_FALSE(queued_ran);
  worker.post(1, "after", [&] { queued_ran = true; });  // ignored once stopped
  EXPECT_FALSE(worker.working(1));
}

}  // namespace
}  // namespace ostrel::jobs
