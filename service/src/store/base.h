#pragma once
// What every part of the store shares: ids, the store's expected failures as values, and the
// one all-or-nothing unit. The store itself is a few narrow interfaces by area (budgets.h,
// ledger.h, plan.h, changes.h, ai.h, reports.h, identity.h); each caller takes the one it needs,
// and store.h puts them together for the service's wiring.
//
// Ids are integers here and opaque texts on the wire. Every method either completes or changes
// nothing; `Unit::atomically` groups several calls into one all-or-nothing unit.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <variant>

namespace ostrel::store {

using Id = std::int64_t;

// Expected failures of the store, as values. The HTTP layer maps them to statuses in one place.
enum class Failure {
  not_found,         // the thing (or a thing it refers to) is not in this budget
  duplicate,         // the name is already used
  not_empty,         // it still holds transactions
};

template <class T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}
  Result(Failure failure) : value_(failure) {}
  explicit operator bool() const { return std::holds_alternative<T>(value_); }
  T& operator*() { return std::get<T>(value_); }
  const T& operator*() const { return std::get<T>(value_); }
  T* operator->() { return &std::get<T>(value_); }
  Failure failure() const { return std::get<Failure>(value_); }

 private:
  std::variant<T, Failure> value_;
};

struct Done {};  // the value of a Result that carries nothing

// Timestamps as the store writes them: UTC, "2026-01-31T09:15:02Z" (they sort as text).
std::string now_timestamp();
std::string timestamp_from_now(std::chrono::seconds offset);

// Every area's interface is also a Unit, so whichever a caller holds opens the unit.
class Unit {
 public:
  virtual ~Unit() = default;
  // Runs `work` as one all-or-nothing unit: every store call it makes on this thread joins it.
  // An exception thrown by `work` undoes everything and is passed on.
  virtual void atomically(const std::function<void()>& work) = 0;
  // The same, but `work` decides: when it answers false, what it wrote is undone (inside an
  // outer unit, only its own part) and false is answered.
  virtual bool commit_if(const std::function<bool()>& work) = 0;
};

}  // namespace ostrel::store
