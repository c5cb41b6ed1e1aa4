#pragma once
// How the service says no, one convention per layer:
//   - pure libraries (statements, calendar, ai, reports' arithmetic) return ostrel::Result: the
//     value or one sentence (common/result.h);
//   - the store returns store::Result: the value or a store::Failure (store/base.h);
//   - the wiring (routes, answers, passes) returns a Refusal: a Fault and one sentence, or an
//     Answer<T> that holds the value or the Refusal;
//   - only the HTTP layer turns a Fault into a status (status_of), in one place.
// Exceptions are for what nobody expects (a broken database, a fault of ours); a refusal is
// returned, and `all_or_nothing` undoes the unit's writes when one comes back.
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "store/base.h"

namespace ostrel::http {

enum class Fault {
  bad_request,    // 400: malformed JSON, a missing or mistyped field
  unauthorised,   // 401: no session, or one the service no longer accepts
  forbidden,      // 403: signed in, but the role does not allow it
  not_found,      // 404: no such thing here (also: a budget the user is not a member of)
  conflict,       // 409: the current state does not allow it (a used name, a non-empty account)
  too_large,      // 413: the body is over the route's limit
  unprocessable,  // 422: well-formed but not acceptable (out of range, not a real date)
  unavailable,    // 503: the service cannot do it right now
  internal,       // 500: a fault of ours; the sentence never carries details
};

int status_of(Fault fault);

struct Refusal {
  Fault fault = Fault::internal;
  std::string sentence;
};

// What the wiring's work answers when it has no value: nothing, or why not.
using Refused = std::optional<Refusal>;

// The wiring's value, or why there is none.
template <class T>
class Answer {
 public:
  Answer(T value) : value_(std::move(value)) {}            // NOLINT: implicit, like a return
  Answer(Refusal refusal) : value_(std::move(refusal)) {}  // NOLINT
  explicit operator bool() const { return std::holds_alternative<T>(value_); }
  T& operator*() { return std::get<T>(value_); }
  const T& operator*() const { return std::get<T>(value_); }
  T* operator->() { return &std::get<T>(value_); }
  const T* operator->() const { return &std::get<T>(value_); }
  const Refusal& refusal() const { return std::get<Refusal>(value_); }

 private:
  std::variant<T, Refusal> value_;
};

inline bool refused(const Refused& r) { return r.has_value(); }
template <class T>
bool refused(const Answer<T>& a) {
  return !a;
}

// Runs `work` as one all-or-nothing unit of the store: when it answers a refusal, everything it
// wrote is undone and the refusal is passed on; otherwise its writes are kept.
template <class Work>
auto all_or_nothing(store::Unit& unit, Work&& work) {
  using Out = std::invoke_result_t<Work&>;
  std::optional<Out> out;
  unit.commit_if([&] {
    out.emplace(work());
    return !refused(*out);
  });
  return std::move(*out);
}

}  // namespace ostrel::http
