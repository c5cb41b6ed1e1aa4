#include "events/events.h"

#include "http/router.h"

namespace ostrel::events {

void publish(http::Services& services, const TransactionsAdded& event) {
  for (auto listener : services.events.added) listener(services, event);
}

bool publish(http::Services& services, const CategoryChosen& event) {
  bool learned = false;
  for (auto listener : services.events.chosen) learned = listener(services, event) || learned;
  return learned;
}

void publish(http::Services& services, const ImportUndone& event) {
  for (auto listener : services.events.undone) listener(services, event);
}

}  // namespace ostrel::events
