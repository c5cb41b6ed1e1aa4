#include "statements/json.h"

namespace ostrel::statements {
namespace {

nlohmann::json column(const std::optional<int>& c) { return c ? nlohmann::json(*c) : nlohmann::json(nullptr); }
nlohmann::json pence(const std::optional<Pence>& p) { return p ? nlohmann::json(*p) : nlohmann::json(nullptr); }

}  // namespace

nlohmann::json mapping_to_json(const Mapping& m) {
  return {{"date", column(m.date)},       {"date_format", date_format_key(m.date_format)},
          {"payee", column(m.payee)},     {"description", column(m.description)},
          {"amount", column(m.amount)},   {"debit", column(m.debit)},
          {"credit", column(m.credit)},   {"balance", column(m.balance)},
          {"direction", column(m.direction)}, {"invert", m.invert}};
}

nlohmann::json suggestion_to_json(const Suggestion& s) {
  return {{"suggested", mapping_to_json(s.suggested)}, {"by", s.by}, {"confidence", s.confidence}};
}

nlohmann::json row_to_json(const Row& r) {
  return {{"date", format_date(r.date)}, {"payee", r.payee},        {"description", r.description},
          {"amount", r.amount},          {"balance", pence(r.balance)}};
}

nlohmann::json statement_to_json(const ReadResult& r) {
  if (!r.opening && !r.closing) return nullptr;
  return {{"opening", pence(r.opening)}, {"closing", pence(r.closing)}};
}

Result<Mapping> mapping_from_json(const nlohmann::json& j) {
  if (!j.is_object()) return Result<Mapping>::refuse("Send the columns as a mapping.");
  Mapping m;
  struct Key {
    const char* key;
    std::optional<int> Mapping::*field;
    const char* name;
  };
  static const Key keys[] = {{"date", &Mapping::date, "date"},
                             {"payee", &Mapping::payee, "payee"},
                             {"description", &Mapping::description, "description"},
                             {"amount", &Mapping::amount, "amount"},
                             {"debit", &Mapping::debit, "money out"},
                             {"credit", &Mapping::credit, "money in"},
                             {"balance", &Mapping::balance, "balance"},
                             {"direction", &Mapping::direction, "money in or out"}};
  for (const auto& k : keys) {
    auto it = j.find(k.key);
    if (it == j.end() || it->is_null()) continue;
    if (!it->is_number_integer() || it->get<long long>() < 0 || it->get<long long>() > 100000)
      return Result<Mapping>::refuse(std::string("The ") + k.name + " column must be a column number or none.");
    m.*k.field = static_cast<int>(it->get<long long>());
  }
  if (auto it = j.find("date_format"); it != j.end() && !it->is_null()) {
    auto f = it->is_string() ? parse_date_format(it->get<std::string>()) : std::nullopt;
    if (!f) return Result<Mapping>::refuse("The date format must be day/month/year, month/day/year or year-month-day.");
    m.date_format = *f;
  }
  if (auto it = j.find("invert"); it != j.end() && !it->is_null()) {
    if (!it->is_boolean()) return Result<Mapping>::refuse("Say whether money out is shown as a positive amount (true or false).");
    m.invert = it->get<bool>();
  }
  return m;
}

}  // namespace ostrel::statements
