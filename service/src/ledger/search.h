#pragma once
// Searching transactions by payee, description or amount. Payees and descriptions are sealed in
// the database, so SQL cannot look inside them: each budget's texts are opened on its first
// search and kept here, in memory only, folded for matching, with each transaction's date,
// amount and account (none of which change after it is added), newest first. Before every
// search the store's stamp says whether what is held is still the budget's: while nothing was
// removed, new transactions are exactly those with a higher id, and only those are read; after
// any removal the texts are read afresh. The stamp is in the database, so several processes
// sharing it stay right.
#include <array>
#include <cstdint>
#include <memory>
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

// Which three-letter pieces a text holds, folded into 256 bits.
using Pieces = std::array<std::uint64_t, 4>;

class SearchCache {
 public:
  // The matches of `q` among the budget's transactions that pass `filter`, newest first (by
  // date, then later-added first, as the list pages).
  Match search(store::LedgerStore& store, store::Id budget_id,
               const store::LedgerStore::TransactionFilter& filter, const SearchQuery& q,
               std::int64_t limit, std::int64_t offset);
  // Drops what is held of the budget: its next search reads the texts afresh.
  void forget_budget(store::Id budget_id);

  // Budgets held at once; the one searched longest ago goes first.
  static constexpr std::size_t most_budgets = 8;

 private:
  struct Entry {
    store::Id id = 0;
    store::Id account_id = 0;
    int day = 0;  // days since 1970-01-01
    Pence amount = 0;
    std::uint32_t text = 0, length = 0;  // folded payee, a separator, folded description
    Pieces pieces{};
  };
  struct Texts {
    store::LedgerStore::TextsStamp stamp;
    store::Id highest = 0;
    std::vector<Entry> entries;  // newest first
    std::string text;
  };
  struct Held {
    std::shared_ptr<const Texts> texts;
    std::uint64_t used = 0;  // when last searched
  };
  std::shared_ptr<const Texts> texts_of(store::LedgerStore& store, store::Id budget_id);

  std::mutex mutex_;
  std::unordered_map<store::Id, Held> budgets_;
  std::uint64_t clock_ = 0;
};

SearchCache& search_cache();

}  // namespace ostrel::ledger
