#pragma once
// What a handler answers: JSON (the usual case), raw bytes (CSV, files) or a refusal with one
// sentence for the user. Refusal kinds map to HTTP statuses in one place (status_of).
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/vocabulary.h"
#include "http/refusal.h"
#include "store/base.h"

namespace ostrel::http {

using json = nlohmann::json;

struct Reply {
  int status = 200;
  json body = json::object();
  // When `content_type` is set, `raw` is sent as it is instead of `body`.
  std::string raw;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;

  static Reply ok(json body = json::object()) { return Reply{200, std::move(body), {}, {}, {}}; }
  static Reply created(json body) { return Reply{201, std::move(body), {}, {}, {}}; }
  static Reply refuse(Fault fault, std::string sentence) {
    return Reply{status_of(fault), json{{"error", std::move(sentence)}}, {}, {}, {}};
  }
  static Reply refuse(const Refusal& r) { return refuse(r.fault, r.sentence); }
  static Reply bytes(std::string data, std::string content_type) {
    return Reply{200, nullptr, std::move(data), std::move(content_type), {}};
  }
  // JSON written as text already (records spliced as they are kept, so long lists are not
  // parsed and written again), sent as any JSON answer is.
  static Reply json_text(std::string text) {
    Reply r{200, nullptr, std::move(text), "application/json", {}};
    r.headers.emplace_back("Cache-Control", "no-store");
    return r;
  }
  static Reply redirect(std::string location) {
    Reply r{302, nullptr, {}, "text/plain", {}};
    r.headers.emplace_back("Location", std::move(location));
    return r;
  }

  Reply& header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
  }
  bool refused() const { return status >= 400; }
};

// The store's expected failures as refusals. `what` names the thing for the sentence,
// e.g. "account" gives "There's no such account." and "That account still has transactions…".
Reply refusal(store::Failure failure, std::string_view what);

// Ids travel as texts; these read and write them.
inline std::string id_text(store::Id id) { return std::to_string(id); }
std::optional<store::Id> id_from_text(std::string_view text);

// One of the vocabulary's words, or null.
template <class E>
json word_or_null(const std::optional<E>& word) {
  return word ? json(wire_name(*word)) : json(nullptr);
}
// An id as its text, or null.
inline json id_or_null(const std::optional<store::Id>& id) {
  return id ? json(id_text(*id)) : json(nullptr);
}
// A text, or null.
inline json text_or_null(const std::optional<std::string>& text) {
  return text ? json(*text) : json(nullptr);
}

}  // namespace ostrel::http
