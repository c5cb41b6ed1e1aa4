// The job worker: one budget's jobs one at a time and in order, other budgets' jobs beside them,
// and a stop that long jobs see at their next step.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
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

TEST(Worker, ReadingsThatTakeTheirWholeTimeHoldUpNoOtherBudget) {
  Worker worker(1, 3);
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  std::atomic<int> stuck{0};
  // Two budgets' hostile files, each holding its reader until released.
  for (Worker::BudgetId budget : {1, 2})
    worker.post(budget, "a hostile file", [&] {
      ++stuck;
      std::unique_lock lock(m);
      cv.wait(lock, [&] { return release; });
    }, Worker::Lane::reading);
  while (stuck < 2) std::this_thread::sleep_for(1ms);
  // Another budget's file is read meanwhile, and the AI's work goes on beside both.
  std::atomic<bool> read{false}, passed{false};
  worker.post(3, "a statement", [&] { read = true; }, Worker::Lane::reading);
  worker.post(4, "the AI's pass", [&] { passed = true; });
  for (int i = 0; i < 2000 && !(read && passed); ++i) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(read);
  EXPECT_TRUE(passed);
  // A budget's own jobs still wait for its reading, whatever their lane.
  std::atomic<bool> after{false};
  worker.post(1, "its pass", [&] { after = true; });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(after);
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  worker.wait_idle();
  EXPECT_TRUE(after);
}

}  // namespace
}  // namespace ostrel::jobs
