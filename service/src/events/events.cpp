#include "events/events.h"

namespace ostrel::events {

namespace {
// Filled by static registrars before main runs, read-only afterwards.
std::vector<AddedListener>& added() {
  static std::vector<AddedListener> listeners;
  return listeners;
}
std::vector<ChosenListener>& chosen() {
  static std::vector<ChosenListener> listeners;
  return listeners;
}
std::vector<UndoneListener>& undone() {
  static std::vector<UndoneListener> listeners;
  return listeners;
}
}  // namespace

Subscription::Subscription(AddedListener listener) { added().push_back(listener); }
Subscription::Subscription(ChosenListener listener) { chosen().push_back(listener); }
Subscription::Subscription(UndoneListener listener) { undone().push_back(listener); }

void publish(http::Services& services, const TransactionsAdded& event) {
  for (auto listener : added()) listener(services, event);
}

bool publish(http::Services& services, const CategoryChosen& event) {
  bool learned = false;
  for (auto listener : chosen()) learned = listener(services, event) || learned;
  return learned;
}

void publish(http::Services& services, const ImportUndone& event) {
  for (auto listener : undone()) listener(services, event);
}

}  // namespace ostrel::events
