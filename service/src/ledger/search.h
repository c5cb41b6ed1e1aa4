#pragma once
// Searching transactions by payee, description or amount. Payees and descriptions are sealed in
// the database, so SQL cannot look inside them: the texts are opened once and kept here, per
// budget, folded for matching, with each transaction's date and amount (none of which change
// after it is added). The list's other filters give ids and dates from an index; an entry is
// trusted while its date agrees and its id has not been given out again (SQLite reuses ids only
// above the highest one in use, so entries above it are dropped whenever it falls).
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "store/ledger.h"

namespace ostrel::ledger {

// What the search box asks for: folded text, and an amount when the text reads as pounds
// ("12.50", "£12.50", "-12.5", "1,234"), matched whichever way the money went.
struct SearchQuery {
  std::string text;
  std::optional<Pence> amount;  // size in pence, without sign
};
SearchQuery parse_search(std::string_view q);

// Lower case for ASCII letters; other bytes (UTF-8) as they are.
std::string fold(std::string_view text);

struct Match {
  std::int64_t total = 0;
  Pence sum = 0;
  std::vector<store::Id> page;  // the ids of the requested window, newest first
};

class SearchCache {
 public:
  // The matches of `q` among `keys` (the other filters' matches, newest first), loading the
  // texts it does not hold yet from the store.
  Match search(store::LedgerStore& store, store::Id budget_id,
               const std::vector<store::LedgerStore::TransactionKey>& keys, const SearchQuery& q,
               std::int64_t limit, std::int64_t offset);
  void forget(store::Id budget_id, const std::vector<store::Id>& ids);
  void forget_budget(store::Id budget_id);

 private:
  struct Entry {
    std::string date;
    Pence amount = 0;
    std::string text;  // folded payee, a separator, folded description
  };
  using Texts = std::unordered_map<store::Id, Entry>;
  std::mutex mutex_;
  std::unordered_map<store::Id, Texts> budgets_;
  store::Id highest_ = 0;  // the highest transaction id when last looked
};

SearchCache& search_cache();

}  // namespace ostrel::ledger
