#include "http/records.h"

#include "http/reply.h"

namespace ostrel::http {

namespace {

json id_or_null(const std::optional<store::Id>& id) { return id ? json(id_text(*id)) : json(nullptr); }
json text_or_null(const std::optional<std::string>& s) { return s ? json(*s) : json(nullptr); }

}  // namespace

json change_json(const store::Change& c) {
  json data = json::parse(c.data, nullptr, false);
  if (!data.is_object()) data = json::object();
  return {{"id", id_text(c.id)},
          {"kind", wire_name(c.kind)},
          {"status", wire_name(c.status)},
          {"actor", wire_name(c.actor)},
          {"can_undo", can_undo(c.kind, c.status)},
          {"confidence", c.confidence ? json(*c.confidence) : json(nullptr)},
          {"at", c.at},
          {"target", c.target},
          {"target_id", text_or_null(c.target_id)},
          {"data", std::move(data)}};
}

namespace {

std::string text_of(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

// What the store keeps is an object this service wrote; anything else is read the slow way.
bool looks_like_object(const std::string& s) {
  std::size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
  return a != std::string::npos && s[a] == '{' && s[b] == '}';
}

}  // namespace

std::string change_text(const store::Change& c) {
  if (!looks_like_object(c.data)) return text_of(change_json(c));
  json head = {{"id", id_text(c.id)},
               {"kind", wire_name(c.kind)},
               {"status", wire_name(c.status)},
               {"actor", wire_name(c.actor)},
               {"can_undo", can_undo(c.kind, c.status)},
               {"confidence", c.confidence ? json(*c.confidence) : json(nullptr)},
               {"at", c.at},
               {"target", c.target},
               {"target_id", text_or_null(c.target_id)}};
  std::string out = text_of(head);
  out.pop_back();
  out += ",\"data\":";
  out += c.data;
  out += '}';
  return out;
}

std::string changes_text(const std::vector<store::Change>& changes) {
  std::string out = "[";
  for (const auto& c : changes) {
    if (out.size() > 1) out += ',';
    out += change_text(c);
  }
  return out + "]";
}

std::string transactions_text(const std::vector<store::Transaction>& transactions) {
  std::string out = "[";
  for (const auto& t : transactions) {
    if (out.size() > 1) out += ',';
    out += text_of(transaction_json(t));
  }
  return out + "]";
}

json transaction_json(const store::Transaction& t) {
  json out = {{"id", id_text(t.id)},
              {"date", t.date},
              {"amount", t.amount},
              {"payee", t.payee},
              {"description", t.description},
              {"account_id", id_text(t.account_id)},
              {"category_id", id_or_null(t.category_id)},
              {"cat_source", text_or_null(t.cat_source)},
              {"cat_confidence", t.cat_confidence ? json(*t.cat_confidence) : json(nullptr)},
              {"transfer_id", id_or_null(t.transfer_id)},
              {"planned_id", id_or_null(t.planned_id)},
              {"planned_date", text_or_null(t.planned_date)},
              {"review", word_or_null(t.review)},
              {"memo", text_or_null(t.memo)},
              {"source", t.source}};
  if (t.import_id) out["import_id"] = id_text(*t.import_id);
  return out;
}

}  // namespace ostrel::http
