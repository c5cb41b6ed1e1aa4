#include "ledger/search.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <iterator>
#include <limits>
#include <unordered_set>

namespace ostrel::ledger {

std::string fold(std::string_view text) {
  std::string out(text);
  for (auto& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return out;
}

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// "12.50", "£12.50", "-£12.50", "1,234.5", "12" as pence without sign; nullopt otherwise.
std::optional<Pence> read_pounds(std::string_view s) {
  s = trim(s);
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) s.remove_prefix(1);
  else if (s.starts_with("\xE2\x88\x92")) s.remove_prefix(3);  // the minus sign
  if (s.starts_with("\xC2\xA3")) s.remove_prefix(2);           // £
  if (s.empty() || s.size() > 16) return std::nullopt;
  Pence pounds = 0;
  int digits = 0;
  std::size_t i = 0;
  for (; i < s.size() && s[i] != '.'; ++i) {
    if (s[i] == ',') continue;
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return std::nullopt;
    pounds = pounds * 10 + (s[i] - '0');
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  Pence pence = 0;
  if (i < s.size()) {
    auto frac = s.substr(i + 1);
    if (frac.empty() || frac.size() > 2) return std::nullopt;
    for (char ch : frac)
      if (!std::isdigit(static_cast<unsigned char>(ch))) return std::nullopt;
    pence = (frac[0] - '0') * 10 + (frac.size() == 2 ? frac[1] - '0' : 0);
  }
  return pounds * 100 + pence;
}

}  // namespace

SearchQuery parse_search(std::string_view q) {
  q = trim(q);
  return SearchQuery{fold(q), read_pounds(q)};
}

namespace {

int day_of(const std::string& date) {
  auto d = parse_date(date);
  return d ? day_number(*d) : 0;
}

// Newest first, as the list pages: by date, then later-added first.
bool newer(const auto& a, const auto& b) { return a.day != b.day ? a.day > b.day : a.id > b.id; }

// Filters the texts held answer alone; the others are the store's to say.
bool needs_store(const store::Store::TransactionFilter& f) {
  return f.category_id || f.uncategorised || f.transfers || f.review || f.planned_id || f.import_id;
}

}  // namespace

std::shared_ptr<const SearchCache::Texts> SearchCache::texts_of(store::Store& store,
                                                                 store::Id budget_id) {
  const store::Store::TextsStamp stamp = store.texts_stamp(budget_id);
  std::shared_ptr<const Texts> held;
  {
    std::lock_guard lock(mutex_);
    if (auto it = budgets_.find(budget_id); it != budgets_.end()) {
      held = it->second.texts;
      it->second.used = ++clock_;
    }
  }
  if (held && held->stamp == stamp) return held;

  // Nothing removed since: what is new has a higher id than all held. Otherwise start again.
  const bool added_only = held && held->stamp.removed == stamp.removed;
  auto rows = store.transaction_texts_after(budget_id, added_only ? held->highest : 0);
  auto next = std::make_shared<Texts>();
  next->stamp = stamp;
  if (added_only) {
    next->highest = held->highest;
    next->text = held->text;
  }
  std::vector<Entry> added;
  added.reserve(rows.size());
  for (const auto& row : rows) {
    std::string folded = fold(row.payee) + '\x1f' + fold(row.description);
    added.push_back(Entry{row.id, row.account_id, day_of(row.date), row.amount,
                          static_cast<std::uint32_t>(next->text.size()),
                          static_cast<std::uint32_t>(folded.size())});
    next->text += folded;
    next->highest = std::max(next->highest, row.id);
  }
  std::sort(added.begin(), added.end(), [](const Entry& a, const Entry& b) { return newer(a, b); });
  if (added_only) {
    next->entries.reserve(held->entries.size() + added.size());
    std::merge(held->entries.begin(), held->entries.end(), added.begin(), added.end(),
               std::back_inserter(next->entries),
               [](const Entry& a, const Entry& b) { return newer(a, b); });
  } else {
    next->entries = std::move(added);
  }
  next->by_text.resize(next->entries.size());
  for (std::uint32_t i = 0; i < next->by_text.size(); ++i) next->by_text[i] = i;
  std::sort(next->by_text.begin(), next->by_text.end(), [&](std::uint32_t a, std::uint32_t b) {
    return next->entries[a].text < next->entries[b].text;
  });

  std::lock_guard lock(mutex_);
  budgets_[budget_id] = Held{next, ++clock_};
  while (budgets_.size() > most_budgets) {
    auto oldest = budgets_.begin();
    for (auto it = budgets_.begin(); it != budgets_.end(); ++it)
      if (it->second.used < oldest->second.used) oldest = it;
    budgets_.erase(oldest);
  }
  return next;
}

Match SearchCache::search(store::Store& store, store::Id budget_id,
                          const store::Store::TransactionFilter& filter, const SearchQuery& q,
                          std::int64_t limit, std::int64_t offset) {
  const std::shared_ptr<const Texts> texts = texts_of(store, budget_id);
  std::optional<std::unordered_set<store::Id>> allowed;
  if (needs_store(filter)) {
    allowed.emplace();
    for (const auto& key : store.transaction_keys(budget_id, filter)) allowed->insert(key.id);
  }
  const int from = filter.from ? day_of(*filter.from) : std::numeric_limits<int>::min();
  const int to = filter.to ? day_of(*filter.to) : std::numeric_limits<int>::max();
  const std::vector<Entry>& entries = texts->entries;

  // Every entry whose text holds the words, from one run through all the texts (a search per
  // entry cost three times as much at 100,000).
  std::vector<char> hit(entries.size(), 0);
  if (!q.text.empty()) {
    const std::string& all = texts->text;
    const std::boyer_moore_horspool_searcher searcher(q.text.begin(), q.text.end());
    std::size_t next = 0;  // in by_text
    for (auto at = all.begin();;) {
      const auto found = searcher(at, all.end()).first;
      if (found == all.end()) break;
      const auto where = static_cast<std::size_t>(found - all.begin());
      while (next + 1 < texts->by_text.size() && entries[texts->by_text[next + 1]].text <= where) ++next;
      const std::uint32_t place = texts->by_text[next];
      const Entry& e = entries[place];
      if (where + q.text.size() <= std::size_t{e.text} + e.length) {
        hit[place] = 1;
        at = all.begin() + e.text + e.length;  // the rest of this one counts no more
      } else {
        at = found + 1;  // it ran on into the next entry's text
      }
    }
  }

  Match out;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    if (e.day < from || e.day > to) continue;
    if (filter.account_id && e.account_id != *filter.account_id) continue;
    if (!hit[i] && !(q.amount && (e.amount == *q.amount || e.amount == -*q.amount))) continue;
    if (allowed && !allowed->contains(e.id)) continue;
    if (out.total >= offset && out.total < offset + limit) out.page.push_back(e.id);
    ++out.total;
    out.sum += e.amount;
  }
  return out;
}

void SearchCache::forget(store::Id budget_id, const std::vector<store::Id>&) {
  forget_budget(budget_id);
}

void SearchCache::forget_budget(store::Id budget_id) {
  std::lock_guard lock(mutex_);
  budgets_.erase(budget_id);
}

SearchCache& search_cache() {
  static SearchCache cache;
  return cache;
}

}  // namespace ostrel::ledger
