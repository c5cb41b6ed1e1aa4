#include "http/records.h"

#include "http/json_text.h"
#include "http/reply.h"

#include <type_traits>

namespace ostrel::http {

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

// What the store keeps is an object this service wrote; anything else is read the slow way.
bool looks_like_object(const std::string& s) {
  std::size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
  return a != std::string::npos && s[a] == '{' && s[b] == '}';
}

template <class T>
void text_or_null(JsonText& out, std::string_view name, const std::optional<T>& v) {
  out.key(name);
  if (!v) {
    out.null();
  } else if constexpr (std::is_same_v<T, store::Id>) {
    out.text(id_text(*v));
  } else {
    out.text(*v);
  }
}

void write_change(JsonText& out, const store::Change& c) {
  out.object()
      .member("id", id_text(c.id))
      .member("kind", std::string(wire_name(c.kind)))
      .member("status", std::string(wire_name(c.status)))
      .member("actor", std::string(wire_name(c.actor)))
      .member("can_undo", can_undo(c.kind, c.status));
  out.key("confidence");
  if (c.confidence) out.real(*c.confidence); else out.null();
  out.member("at", c.at).member("target", c.target);
  text_or_null(out, "target_id", c.target_id);
  out.key("data");
  if (looks_like_object(c.data)) {
    out.raw(c.data);
  } else {
    json data = json::parse(c.data, nullptr, false);
    out.raw(data.is_object() ? data.dump() : "{}");
  }
  out.end();
}

void write_transaction(JsonText& out, const store::Transaction& t) {
  out.object().member("id", id_text(t.id)).member("date", t.date).member("amount", t.amount);
  out.member("payee", t.payee).member("description", t.description).member("account_id", id_text(t.account_id));
  text_or_null(out, "category_id", t.category_id);
  text_or_null(out, "cat_source", t.cat_source);
  out.key("cat_confidence");
  if (t.cat_confidence) out.real(*t.cat_confidence); else out.null();
  text_or_null(out, "transfer_id", t.transfer_id);
  text_or_null(out, "planned_id", t.planned_id);
  text_or_null(out, "planned_date", t.planned_date);
  out.key("review");
  if (t.review) out.text(wire_name(*t.review)); else out.null();
  text_or_null(out, "memo", t.memo);
  out.member("source", t.source);
  if (t.import_id) out.member("import_id", id_text(*t.import_id));
  out.end();
}

}  // namespace

std::string change_text(const store::Change& c) {
  JsonText out;
  write_change(out, c);
  return out.take();
}

void write_changes(JsonText& out, const std::vector<store::Change>& changes) {
  out.array();
  for (const auto& c : changes) write_change(out, c);
  out.end();
}

void write_transactions(JsonText& out, const std::vector<store::Transaction>& transactions) {
  out.array();
  for (const auto& t : transactions) write_transaction(out, t);
  out.end();
}

std::string transactions_text(const std::vector<store::Transaction>& transactions) {
  JsonText out;
  write_transactions(out, transactions);
  return out.take();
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
