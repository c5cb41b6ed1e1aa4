#pragma once
// Hooks between the service's areas, so one area reacts to another's work without either
// depending on the other: the ledger publishes, the AI listens. The service's wiring (app.cpp)
// lists the listeners in the order they run; they run on the publisher's thread, and long work
// goes to the job worker from inside the listener.
#include <optional>
#include <string>
#include <vector>

#include "store/base.h"

namespace ostrel::http {
struct Services;
}

namespace ostrel::events {

// Transactions entered the budget: an import was added, or one was entered by hand.
struct TransactionsAdded {
  store::Id budget_id = 0;
  std::vector<store::Id> transaction_ids;
  std::optional<store::Id> import_id;  // set for an import
  std::optional<store::Id> user_id;    // who added them
};

// A user chose a transaction's category (the transaction dialog, the list's inline choice, the
// need-a-category rows of Review). The category is already saved when this is published.
struct CategoryChosen {
  store::Id budget_id = 0;
  store::Id transaction_id = 0;
  std::optional<store::Id> before;                // the category it had
  std::optional<std::string> before_source;       // who had chosen that: ai, rule, plan, user
  std::optional<store::Id> after;                 // the category chosen now (none: taken away)
  std::optional<store::Id> user_id;
};

// An import is being undone: published inside the undo's all-or-nothing unit, before its
// transactions are removed, so listeners' store calls land (or fail) with it.
struct ImportUndone {
  store::Id budget_id = 0;
  store::Id import_id = 0;
};

using AddedListener = void (*)(http::Services&, const TransactionsAdded&);
// Answers true when the choice taught the service this payee.
using ChosenListener = bool (*)(http::Services&, const CategoryChosen&);
using UndoneListener = void (*)(http::Services&, const ImportUndone&);

void publish(http::Services& services, const TransactionsAdded& event);
// True when any listener learned the payee.
bool publish(http::Services& services, const CategoryChosen& event);
void publish(http::Services& services, const ImportUndone& event);

// Every listener of each event, in the order they run.
struct Listeners {
  std::vector<AddedListener> added;
  std::vector<ChosenListener> chosen;
  std::vector<UndoneListener> undone;
};

}  // namespace ostrel::events
