#include "ai/transfers.h"

#include <algorithm>
#include <cstdlib>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "ai/normalise.h"
#include "ai/seeds.h"

namespace ostrel::ai {

namespace {

// Words banks use for money moved between one person's accounts.
bool says_transfer(const Transaction& t) {
  const CleanText clean = clean_text(t.description, t.payee);
  if (clean.kind == "transfer") return true;
  const std::string text = " " + fold(t.description) + " " + fold(t.payee) + " ";
  static const char* const cues[] = {
      " transfer ",       " tfr ",           " trf ",          " savings ",      " saver ",
      " isa ",            " pot ",           " payment received ", " thank you ", " card repayment ",
      " credit card ",    " own account ",   " internet banking ", " mobile banking ", " to a c ",
      " from a c ",       " barclaycard ",   " amex ",         " american express ", " mbna ",
      " capital one ",    " moneybox ",      " premium bonds ", " ns&i ",         " round up ",
      " online banking ", " repayment ",     " instant access ", " easy access "};
  for (const char* cue : cues)
    if (text.find(cue) != std::string::npos) return true;
  return false;
}

// A purchase from a merchant the seeds know (other than card issuers and savings providers,
// which are where transfers go).
bool known_merchant(const Transaction& t) {
  static const std::unordered_set<std::string> merchants = [] {
    std::unordered_set<std::string> set;
    for (const auto& p : seeds().payees)
      if (p.category != "Savings" && p.category != "Debt repayments" && p.category != "Cash" &&
          p.category != "Other income" && p.category != "Other spending")
        set.insert(clean_text(p.text).key);
    set.erase("");
    return set;
  }();
  const std::string key = clean_text(t.description, t.payee).key;
  for (size_t end = key.find(' '); ; end = key.find(' ', end + 1)) {
    if (merchants.count(key.substr(0, end))) return true;
    if (end == std::string::npos) return false;
  }
}

}  // namespace

std::vector<TransferPair> find_transfers(const std::vector<Transaction>& transactions,
                                         const TransferOptions& options) {
  std::unordered_map<Pence, std::vector<size_t>> money_in;
  std::vector<char> cue(transactions.size(), -1);
  auto has_cue = [&](size_t i) {
    if (cue[i] < 0) cue[i] = says_transfer(transactions[i]) ? 1 : 0;
    return cue[i] == 1;
  };
  auto eligible = [](const Transaction& t) { return !t.transfer && t.planned_id.empty() && t.amount != 0; };
  for (size_t i = 0; i < transactions.size(); ++i)
    if (eligible(transactions[i]) && transactions[i].amount > 0) money_in[transactions[i].amount].push_back(i);

  struct Candidate {
    size_t out, in;
    int days;
    double score;
  };
  std::vector<Candidate> candidates;
  for (size_t o = 0; o < transactions.size(); ++o) {
    const Transaction& out = transactions[o];
    if (!eligible(out) || out.amount > 0) continue;
    auto it = money_in.find(-out.amount);
    if (it == money_in.end()) continue;
    for (size_t i : it->second) {
      const Transaction& in = transactions[i];
      if (in.account_id == out.account_id) continue;
      int days = days_between(out.date, in.date);
      if (days < -1 || days > options.max_days) continue;
      double score = 0.55;
      int cues = has_cue(o) + has_cue(i);
      score += cues == 2 ? 0.35 : cues == 1 ? 0.3 : 0.0;
      score += days == 0 || days == 1 ? 0.1 : days == 2 ? 0.0 : days == -1 ? -0.05 : -0.05 * (days - 2);
      if (cues == 0 && (-out.amount) % 1000 == 0) score -= 0.1;  // round sums pair by chance more often
      if (cues == 0 && -out.amount < 100) score -= 0.1;
      if (known_merchant(out) || known_merchant(in)) score -= 0.3;
      candidates.push_back({o, i, std::abs(days), score});
    }
  }

  // Another candidate nearly as good for either side makes both less certain.
  std::unordered_map<size_t, int> near_out, near_in;
  for (const auto& c : candidates) ++near_out[c.out], ++near_in[c.in];
  for (auto& c : candidates) c.score -= 0.15 * ((near_out[c.out] - 1) + (near_in[c.in] - 1));

  std::sort(candidates.begin(), candidates.end(), [&](const Candidate& a, const Candidate& b) {
    return std::tie(b.score, a.days, transactions[a.out].id, transactions[a.in].id) <
           std::tie(a.score, b.days, transactions[b.out].id, transactions[b.in].id);
  });
  std::vector<char> used(transactions.size(), 0);
  std::vector<TransferPair> pairs;
  for (const auto& c : candidates) {
    if (used[c.out] || used[c.in] || c.score < options.min_confidence) continue;
    used[c.out] = used[c.in] = 1;
    pairs.push_back({transactions[c.out].id, transactions[c.in].id, std::clamp(c.score, 0.05, 0.99)});
  }
  return pairs;
}

double duplicate_score(const Transaction& existing, const Transaction& incoming) {
  if (existing.account_id != incoming.account_id || existing.amount != incoming.amount) return 0;
  int days = std::abs(days_between(existing.date, incoming.date));
  if (days > 3) return 0;
  double score = days == 0 ? 0.7 : 0.5 - 0.05 * days;
  const std::string a = clean_text(existing.description, existing.payee).key;
  const std::string b = clean_text(incoming.description, incoming.payee).key;
  if (!a.empty() && a == b) score += 0.25;
  return std::min(score, 0.95);
}

}  // namespace ostrel::ai
