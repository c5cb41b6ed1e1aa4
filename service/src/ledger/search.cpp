#include "ledger/search.h"
#include "store/ledger.h"

#include <algorithm>
#include <cctype>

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

Match SearchCache::search(store::LedgerStore& store, store::Id budget_id,
                          const std::vector<store::LedgerStore::TransactionKey>& keys,
                          const SearchQuery& q, std::int64_t limit, std::int64_t offset) {
  auto highest = store.highest_transaction_id();
  std::vector<store::Id> missing;
  {
    std::lock_guard lock(mutex_);
    if (highest < highest_) {
      for (auto& [budget, texts] : budgets_)
        std::erase_if(texts, [&](const auto& e) { return e.first > highest; });
    }
    highest_ = highest;
    auto& texts = budgets_[budget_id];
    for (const auto& k : keys) {
      auto it = texts.find(k.id);
      if (it == texts.end() || it->second.date != k.date) missing.push_back(k.id);
    }
  }
  if (!missing.empty()) {
    auto loaded = store.transaction_texts(budget_id, missing);
    std::lock_guard lock(mutex_);
    auto& texts = budgets_[budget_id];
    for (auto& t : loaded)
      texts[t.id] = Entry{t.date, t.amount, fold(t.payee) + '\x1f' + fold(t.description)};
  }

  Match out;
  std::lock_guard lock(mutex_);
  const auto& texts = budgets_[budget_id];
  for (const auto& k : keys) {
    auto it = texts.find(k.id);
    if (it == texts.end()) continue;  // removed since the keys were read
    const Entry& e = it->second;
    bool hit = (q.amount && (e.amount == *q.amount || e.amount == -*q.amount)) ||
               (!q.text.empty() && e.text.find(q.text) != std::string::npos);
    if (!hit) continue;
    if (out.total >= offset && out.total < offset + limit) out.page.push_back(k.id);
    ++out.total;
    out.sum += e.amount;
  }
  return out;
}

void SearchCache::forget(store::Id budget_id, const std::vector<store::Id>& ids) {
  std::lock_guard lock(mutex_);
  auto it = budgets_.find(budget_id);
  if (it == budgets_.end()) return;
  for (auto id : ids) it->second.erase(id);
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
