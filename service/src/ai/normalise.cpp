#include "ai/normalise.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "ai/seeds.h"

namespace ostrel::ai {

namespace {

using Tokens = std::vector<std::string>;

bool is_alpha(char c) { return c >= 'A' && c <= 'Z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_alpha(c) || is_digit(c); }

bool all_digits(const std::string& t) {
  return !t.empty() && std::all_of(t.begin(), t.end(), is_digit);
}

constexpr std::array<std::string_view, 12> kMonths = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                      "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

bool is_month(std::string_view t) {
  if (t == "SEPT" || t == "JUNE" || t == "JULY" || t == "MARCH" || t == "APRIL") return true;
  return t.size() == 3 && std::find(kMonths.begin(), kMonths.end(), t) != kMonths.end();
}

bool is_day_number(const std::string& t) {
  if (!all_digits(t) || t.size() > 2) return false;
  int d = std::stoi(t);
  return d >= 1 && d <= 31;
}

// "12MAR", "12MAR25", "12MAR2025", "MAR12": dates some banks glue together.
bool is_glued_date(const std::string& t) {
  size_t i = 0;
  while (i < t.size() && is_digit(t[i])) ++i;
  if (i >= 1 && i <= 2 && t.size() >= i + 3 && is_month(std::string_view(t).substr(i, 3))) {
    size_t rest = t.size() - i - 3;
    return (rest == 0 || rest == 2 || rest == 4) &&
           std::all_of(t.begin() + static_cast<long>(i + 3), t.end(), is_digit);
  }
  if (t.size() >= 4 && t.size() <= 5 && is_month(std::string_view(t).substr(0, 3)))
    return std::all_of(t.begin() + 3, t.end(), is_digit);
  return false;
}

// Order numbers, masked card numbers and references: "2K4JL0", "AB12CD", "XXXX1234", "12345".
bool is_code(const std::string& t) {
  int digits = 0, letters = 0, switches = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    (is_digit(t[i]) ? digits : letters) += is_alnum(t[i]) ? 1 : 0;
    if (i > 0 && is_digit(t[i]) != is_digit(t[i - 1])) ++switches;
  }
  if (digits == 0) return t.rfind("XXX", 0) == 0 && t.size() >= 4 && t.find_first_not_of('X') == std::string::npos;
  if (t.rfind("XX", 0) == 0) return true;
  return digits >= 4 || (digits >= 2 && switches >= 2);
}

// Upper case, web-address endings removed, punctuation turned into spaces; '*' kept as a token
// of its own because it separates a processor or merchant from what follows.
Tokens tokenise(std::string_view text) {
  std::string s;
  s.reserve(text.size() + 8);
  for (unsigned char c : text) s.push_back(c >= 0x80 ? ' ' : static_cast<char>(std::toupper(c)));
  for (std::string_view ending : {".CO.UK", ".COM", ".NET", ".ORG", ".UK"}) {
    for (size_t pos = s.find(ending); pos != std::string::npos; pos = s.find(ending, pos)) {
      size_t end = pos + ending.size();
      if (end < s.size() && is_alnum(s[end])) {
        pos = end;
        continue;
      }
      s.replace(pos, ending.size(), " ");
    }
  }
  std::string out;
  out.reserve(s.size() + 8);
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (is_alnum(c)) {
      out.push_back(c);
    } else if (c == '&') {
      out += " & ";
    } else if (c == '\'') {
      // SAINSBURY'S and NANDO'S read as one word.
    } else if (c == '.') {
      // E.ON reads as EON; TFL.GOV as two words.
      size_t before = 0, after = 0;
      for (size_t j = i; j > 0 && is_alnum(s[j - 1]); --j) ++before;
      for (size_t j = i + 1; j < s.size() && is_alnum(s[j]); ++j) ++after;
      if (before > 1 && after > 1) out.push_back(' ');
    } else if (c == '*') {
      out += " * ";
    } else {
      out.push_back(' ');
    }
  }
  Tokens tokens;
  size_t i = 0;
  while (i < out.size()) {
    while (i < out.size() && out[i] == ' ') ++i;
    size_t j = i;
    while (j < out.size() && out[j] != ' ') ++j;
    if (j > i) tokens.emplace_back(out.substr(i, j - i));
    i = j;
  }
  // "B & Q", "B&Q" -> B&Q; "TONI&GUY", "TONI & GUY" -> TONI GUY.
  Tokens merged;
  for (size_t k = 0; k < tokens.size(); ++k) {
    if (tokens[k] == "&" && !merged.empty() && merged.back().size() == 1 && k + 1 < tokens.size() &&
        tokens[k + 1].size() == 1) {
      merged.back() += "&" + tokens[++k];
    } else if (tokens[k] != "&") {
      merged.push_back(tokens[k]);
    }
  }
  return merged;
}

struct Marker {
  std::vector<std::string_view> words;
  std::string_view kind;
};

// Payment-type words banks put before the payee, longest first so that "CARD PAYMENT TO" wins
// over "CARD PAYMENT".
const std::vector<Marker>& prefixes() {
  static const std::vector<Marker> list = [] {
    std::vector<Marker> m = {
        {{"DEBIT", "CARD", "PAYMENT", "TO"}, "card"}, {{"CARD", "PAYMENT", "TO"}, "card"},
        {{"DEBIT", "CARD", "PAYMENT"}, "card"},       {{"CARD", "PAYMENT"}, "card"},
        {{"CARD", "PURCHASE"}, "card"},               {{"CONTACTLESS", "PAYMENT"}, "card"},
        {{"CONTACTLESS"}, "card"},                    {{"POS"}, "card"},
        {{"VIS"}, "card"},                            {{"VISA"}, "card"},
        {{"DEB"}, "card"},                            {{"PURCHASE"}, "card"},
        {{"DIRECT", "DEBIT", "PAYMENT", "TO"}, "dd"}, {{"DIRECT", "DEBIT", "TO"}, "dd"},
        {{"DIRECT", "DEBIT"}, "dd"},                  {{"DD"}, "dd"},
        {{"STANDING", "ORDER", "TO"}, "so"},          {{"STANDING", "ORDER"}, "so"},
        {{"SO"}, "so"},                               {{"STO"}, "so"},
        {{"BANK", "GIRO", "CREDIT"}, "bgc"},          {{"BGC"}, "bgc"},
        {{"BANK", "CREDIT"}, "bgc"},                  {{"D", "D"}, "dd"},
        {{"TO"}, "fp_out"},
        {{"GIRO"}, "bgc"},                            {{"FASTER", "PAYMENT", "RECEIVED"}, "fp_in"},
        {{"FASTER", "PAYMENTS", "RECEIPT"}, "fp_in"}, {{"FPI"}, "fp_in"},
        {{"PAYMENT", "FROM"}, "fp_in"},               {{"FASTER", "PAYMENT", "TO"}, "fp_out"},
        {{"FASTER", "PAYMENT"}, "fp_out"},            {{"FPO"}, "fp_out"},
        {{"BILL", "PAYMENT", "TO"}, "fp_out"},        {{"BILL", "PAYMENT"}, "fp_out"},
        {{"PAYMENT", "TO"}, "fp_out"},                {{"TRANSFER", "TO"}, "transfer"},
        {{"TRANSFER", "FROM"}, "transfer"},           {{"TFR"}, "transfer"},
        {{"TRF"}, "transfer"},                        {{"CASH", "WITHDRAWAL", "AT"}, "cash"},
        {{"CPT"}, "cash"},                            {{"ATM"}, "cash"},
        {{"CHQ"}, "cheque"},                          {{"CHEQUE"}, "cheque"},
        {{"CR"}, ""},                                 {{"DR"}, ""},
        {{"OBP"}, "fp_out"},
    };
    std::stable_sort(m.begin(), m.end(), [](const Marker& a, const Marker& b) {
      return a.words.size() > b.words.size();
    });
    return m;
  }();
  return list;
}

const std::vector<std::pair<std::string_view, std::string_view>>& suffix_kinds() {
  static const std::vector<std::pair<std::string_view, std::string_view>> list = {
      {"DD", "dd"},   {"SO", "so"},         {"STO", "so"},    {"BGC", "bgc"}, {"FPI", "fp_in"},
      {"FPO", "fp_out"}, {"TFR", "transfer"}, {"CR", ""},      {"DR", ""},     {"DEB", "card"},
      {"VIS", "card"}};
  return list;
}

bool starts_with_words(const Tokens& t, size_t at, const std::vector<std::string_view>& words) {
  if (t.size() - at < words.size()) return false;
  for (size_t k = 0; k < words.size(); ++k)
    if (t[at + k] != words[k]) return false;
  return true;
}

// Removes payment-type words at the front; returns the kind they announce.
std::string strip_prefixes(Tokens& t) {
  std::string kind;
  size_t at = 0;
  for (bool found = true; found && at < t.size();) {
    found = false;
    for (const auto& m : prefixes()) {
      // A lone marker that is the whole text ("SO", "ATM") still says the kind.
      if (starts_with_words(t, at, m.words)) {
        if (kind.empty()) kind = m.kind;
        at += m.words.size();
        found = true;
        break;
      }
    }
    if (!found && at < t.size() && t[at] == "*") {
      ++at;
      found = true;
    }
    // "CARD 29JUL …", "CARD 4471 …": the word only announces a card payment when a date or the
    // card's number follows ("CARD FACTORY" is a shop).
    if (!found && at + 1 < t.size() && t[at] == "CARD" && (is_glued_date(t[at + 1]) || all_digits(t[at + 1]))) {
      if (kind.empty()) kind = "card";
      ++at;
      found = true;
    }
    // "CREDIT STH NHS FT PAY": money in from someone; "CREDIT CARD" and "CREDIT INTEREST" are what
    // they say.
    if (!found && at + 1 < t.size() && t[at] == "CREDIT" && t[at + 1] != "CARD" && t[at + 1] != "INTEREST") {
      ++at;
      found = true;
    }
  }
  t.erase(t.begin(), t.begin() + static_cast<long>(at));
  return kind;
}

// A payment-type phrase of two words or more at `at`, as banks put before a payee.
bool mid_marker(const Tokens& t, size_t at, size_t* length, std::string_view* kind) {
  for (const auto& m : prefixes()) {
    if (m.words.size() < 2) break;  // longest first
    if (starts_with_words(t, at, m.words)) {
      *length = m.words.size();
      *kind = m.kind;
      return true;
    }
  }
  return false;
}

bool is_processor(const Tokens& t) {
  if (t.empty()) return false;
  std::string joined;
  for (const auto& w : t) joined += (joined.empty() ? "" : " ") + w;
  return seeds().processors.count(joined) > 0 || seeds().processors.count(t.back()) > 0;
}

bool plain_words(const Tokens& t) {
  return std::all_of(t.begin(), t.end(), [](const std::string& w) {
    return std::all_of(w.begin(), w.end(), [](char c) { return is_alpha(c) || c == '&'; });
  });
}

// "PAYPAL *NETFLIX" -> NETFLIX; "AMZNMKTPLACE*2K4JL0" -> AMZNMKTPLACE; "UBER *EATS" -> UBER EATS.
Tokens resolve_star(const Tokens& t) {
  auto star = std::find(t.begin(), t.end(), "*");
  if (star == t.end()) {
    // Some banks drop the star: "PAYPAL NETFLIX".
    if (t.size() > 1 && seeds().processors.count(t.front()) > 0 && t.front().size() > 2)
      return Tokens(t.begin() + 1, t.end());
    return t;
  }
  Tokens left(t.begin(), star), right;
  for (auto it = star + 1; it != t.end(); ++it)
    if (*it != "*") right.push_back(*it);
  if (left.empty()) return right;
  if (is_processor(left)) return right.empty() ? left : right;
  // What follows the star is the merchant's own word ("UBER *EATS ZO67G7") or an order code.
  Tokens words;
  for (const auto& w : right) {
    if (!plain_words({w}) || words.size() == 3) break;
    words.push_back(w);
  }
  left.insert(left.end(), words.begin(), words.end());
  return left;
}

bool ends_with_place(const Tokens& t, size_t* length) {
  for (const auto& place : seeds().places) {
    if (place.empty() || place.size() >= t.size()) continue;
    if (std::equal(place.begin(), place.end(), t.end() - static_cast<long>(place.size()))) {
      *length = place.size();
      return true;
    }
  }
  return false;
}

bool is_company_suffix(const std::string& t) {
  return t == "LTD" || t == "LIMITED" || t == "PLC" || t == "LLP";
}

std::string join(const Tokens& t) {
  std::string s;
  for (const auto& w : t) {
    if (!s.empty()) s.push_back(' ');
    s += w;
  }
  return s;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

struct Parsed {
  std::string kind;
  Tokens payee;
  Tokens reference;
};

Parsed parse(std::string_view text) {
  Parsed p;
  Tokens t = tokenise(text);
  p.kind = strip_prefixes(t);
  t = resolve_star(t);
  std::string again = strip_prefixes(t);  // "PAYPAL *DD ..." or a type after the star
  if (p.kind.empty()) p.kind = again;
  while (!t.empty()) {
    auto it = std::find_if(suffix_kinds().begin(), suffix_kinds().end(),
                           [&](const auto& s) { return s.first == t.back(); });
    if (it == suffix_kinds().end() || t.size() == 1) break;
    if (p.kind.empty()) p.kind = it->second;
    t.pop_back();
  }

  bool in_reference = false, cut = false;
  for (size_t i = 0; i < t.size(); ++i) {
    const std::string& w = t[i];
    const std::string* next = i + 1 < t.size() ? &t[i + 1] : nullptr;
    const std::string* prev = i > 0 ? &t[i - 1] : nullptr;
    if (w == "REF" || w == "REFERENCE" || w == "MEMO") {
      in_reference = true;
      continue;
    }
    if (w == "*") continue;
    // Another export's memo after the name: "TFL TRAVEL CH CARD PAYMENT TO TFL TRAVEL CH ON 28 MAR".
    if (!p.payee.empty() && !in_reference && !cut) {
      size_t length = 0;
      std::string_view marker_kind;
      if (mid_marker(t, i, &length, &marker_kind)) {
        if (p.kind.empty()) p.kind = marker_kind;
        in_reference = true;  // the memo's words are still worth learning from ("CTAX")
        i += length - 1;
        continue;
      }
    }
    bool day_beside_month = is_month(w) && ((prev && is_day_number(*prev)) || (next && is_day_number(*next)));
    if (day_beside_month || is_glued_date(w)) {
      if (!p.payee.empty() && !in_reference) cut = true;
      continue;
    }
    if (w == "ON" && next && (is_day_number(*next) || is_glued_date(*next))) continue;
    if ((w == "CD" || w == "CARD" || w == "NO" || w == "ENDING") && next && (all_digits(*next) || is_code(*next)))
      continue;
    if (all_digits(w) || is_code(w)) {
      // A store or branch number ends the name; what follows is usually the town.
      if (!p.payee.empty() && !in_reference) cut = true;
      continue;
    }
    if (in_reference) {
      p.reference.push_back(w);
    } else if (!cut) {
      p.payee.push_back(w);
    }
  }
  if (p.payee.size() > 1)
    p.payee.erase(std::remove_if(p.payee.begin(), p.payee.end(), is_company_suffix), p.payee.end());
  for (size_t n = 0; !p.payee.empty();) {
    if (ends_with_place(p.payee, &n)) {
      p.payee.resize(p.payee.size() - n);
    } else {
      break;
    }
  }
  return p;
}

void add_words(std::vector<std::string>& words, const Tokens& tokens) {
  for (const auto& t : tokens) {
    if (t.size() < 2 && !is_digit(t[0])) continue;
    std::string w = lower(t);
    if (std::find(words.begin(), words.end(), w) == words.end()) words.push_back(std::move(w));
  }
}

}  // namespace

std::string fold(std::string_view text) {
  std::string out;
  bool space = false;
  for (unsigned char c : text) {
    bool keep = std::isalnum(c) || c == '&';
    if (!keep || c >= 0x80) {
      space = !out.empty();
      continue;
    }
    if (space) out.push_back(' ');
    space = false;
    out.push_back(static_cast<char>(std::tolower(c)));
  }
  return out;
}

namespace {

CleanText clean_afresh(std::string_view description, std::string_view payee) {
  Parsed from_description = parse(description);
  CleanText out;
  out.kind = from_description.kind;
  Tokens name = from_description.payee;
  if (!fold(payee).empty()) {
    Parsed from_payee = parse(payee);
    if (out.kind.empty()) out.kind = from_payee.kind;
    if (!from_payee.payee.empty()) name = from_payee.payee;
    add_words(out.words, from_payee.payee);
  }
  out.payee = join(name);
  out.key = fold(out.payee);
  add_words(out.words, from_description.payee);
  add_words(out.words, from_description.reference);
  return out;
}

// The AI's pass cleans the same texts every time it runs (the classifier's examples, the regular
// payments' three years), so the texts cleaned last are kept: looking one up costs a fraction of
// parsing it. Bounded, and emptied when full; the newest texts are cleaned last, so what is kept
// is what the next pass reads again.
struct Cleaned {
  static constexpr std::size_t most = 1 << 16;
  std::mutex mutex;
  std::unordered_map<std::string, CleanText> texts;  // by description, a NUL, payee
};

}  // namespace

CleanText clean_text(std::string_view description, std::string_view payee) {
  static Cleaned cleaned;
  std::string key;
  key.reserve(description.size() + payee.size() + 1);
  key.append(description).push_back('\0');
  key.append(payee);
  {
    std::lock_guard lock(cleaned.mutex);
    if (auto it = cleaned.texts.find(key); it != cleaned.texts.end()) return it->second;
  }
  CleanText out = clean_afresh(description, payee);
  std::lock_guard lock(cleaned.mutex);
  if (cleaned.texts.size() >= Cleaned::most) cleaned.texts.clear();
  cleaned.texts.emplace(std::move(key), out);
  return out;
}

std::string display_name(std::string_view payee) {
  std::string out;
  size_t i = 0;
  while (i < payee.size()) {
    size_t j = i;
    while (j < payee.size() && payee[j] != ' ') ++j;
    std::string w(payee.substr(i, j - i));
    bool has_vowel = w.find_first_of("AEIOUYaeiouy") != std::string::npos;
    // Short initialisms read as letters: "DVLA", like "HMRC".
    bool initials = w.size() <= 4 && w.substr(0, 3).find_first_of("AEIOUYaeiouy") == std::string::npos;
    bool keep = w.size() <= 2 || !has_vowel || initials ||
                std::any_of(w.begin(), w.end(), [](char c) { return is_digit(c) || c == '&'; });
    if (!keep)
      for (size_t k = 1; k < w.size(); ++k) w[k] = static_cast<char>(std::tolower(static_cast<unsigned char>(w[k])));
    if (!w.empty()) {
      if (!out.empty()) out.push_back(' ');
      out += w;
    }
    i = j + 1;
  }
  return out;
}

}  // namespace ostrel::ai
