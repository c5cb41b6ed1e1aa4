#include "ledger/search.h"

#include <algorithm>
#include <cctype>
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

// A text can hold the words only if it holds every three-letter piece of them, so most texts
// are passed over on their pieces alone, without being read (words under three letters have no
// pieces and are looked for in every text).
Pieces pieces_of(std::string_view text) {
  Pieces pieces{};
  for (std::size_t i = 0; i + 3 <= text.size(); ++i) {
    const std::uint32_t three = static_cast<unsigned char>(text[i]) << 16 |
                                static_cast<unsigned char>(text[i + 1]) << 8 |
                                static_cast<unsigned char>(text[i + 2]);
    const std::uint32_t bit = (three * 2654435761u) >> 24;
    pieces[bit >> 6] |= std::uint64_t{1} << (bit & 63);
  }
  return pieces;
}

bool holds(const Pieces& text, const Pieces& words) {
  return (text[0] & words[0]) == words[0] && (text[1] & words[1]) == words[1] &&
         (text[2] & words[2]) == words[2] && (text[3] & words[3]) == words[3];
}

// Filters the texts held answer alone; the others are the store's to say.
bool needs_store(const store::LedgerStore::TransactionFilter& f) {
  return f.category_id || f.uncategorised || f.transfers || f.review || f.planned_id || f.import_id;
}

}  // namespace

std::shared_ptr<const SearchCache::Texts> SearchCache::texts_of(store::LedgerStore& store,
                                                                 store::Id budget_id) {
  const store::LedgerStore::TextsStamp stamp = store.texts_stamp(budget_id);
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
                          static_cast<std::uint32_t>(folded.size()), pieces_of(folded)});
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

Match SearchCache::search(store::LedgerStore& store, store::Id budget_id,
                          const store::LedgerStore::TransactionFilter& filter, const SearchQuery& q,
                          std::int64_t limit, std::int64_t offset) {
  const std::shared_ptr<const Texts> texts = texts_of(store, budget_id);
  std::optional<std::unordered_set<store::Id>> allowed;
  if (needs_store(filter)) {
    allowed.emplace();
    for (const auto& key : store.transaction_keys(budget_id, filter)) allowed->insert(key.id);
  }
  const int from = filter.from ? day_of(*filter.from) : std::numeric_limits<int>::min();
  const int to = filter.to ? day_of(*filter.to) : std::numeric_limits<int>::max();

  const std::string_view all = texts->text;
  const Pieces words = pieces_of(q.text);

  Match out;
  for (const Entry& e : texts->entries) {
    if (e.day < from || e.day > to) continue;
    if (filter.account_id && e.account_id != *filter.account_id) continue;
    const bool hit = (q.amount && (e.amount == *q.amount || e.amount == -*q.amount)) ||
                     (!q.text.empty() && holds(e.pieces, words) &&
                      all.substr(e.text, e.length).find(q.text) != std::string_view::npos);
    if (!hit) continue;
    if (allowed && !allowed->contains(e.id)) continue;
    if (out.total >= offset && out.total < offset + limit) out.page.push_back(e.id);
    ++out.total;
    out.sum += e.amount;
  }
  return out;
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
