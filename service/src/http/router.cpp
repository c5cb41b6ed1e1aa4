#include "http/router.h"

#include <cstdio>
#include <exception>
#include <mutex>
#include <unordered_set>

#include "auth/tokens.h"
#include "store/store.h"

namespace ostrel::http {

store::Unit& Context::unit() const { return services_.store; }
store::BudgetStore& Context::budgets() const { return services_.store; }
store::LedgerStore& Context::ledger() const { return services_.store; }
store::PlanStore& Context::plan() const { return services_.store; }
store::ChangeLog& Context::changes() const { return services_.store; }
store::AiStore& Context::ai() const { return services_.store; }
store::ReportsStore& Context::reports() const { return services_.store; }
store::IdentityStore& Context::identity() const { return services_.store; }

bool Context::working() const {
  return jobs().working(budget_id()) || ai().pass_wanted(budget_id());
}

namespace {

// Sessions whose last use is waiting to be written.
std::mutex touching_mutex;
std::unordered_set<store::Id> touching;

// Keeps a used session alive without writing on the request's path: the write goes to the job
// worker's service lane (a busy database makes it wait, never the request), at most once per
// session while one is pending.
void keep_alive(Context& ctx, store::BudgetStore& store, store::Id session_id) {
  {
    std::lock_guard lock(touching_mutex);
    if (!touching.insert(session_id).second) return;
  }
  ctx.jobs().post(0, "keeping a session alive", [&store, session_id] {
    struct Done {
      store::Id id;
      ~Done() {
        std::lock_guard lock(touching_mutex);
        touching.erase(id);
      }
    } done{session_id};
    store.touch_session(session_id, store::timestamp_from_now(std::chrono::days(30)));
  });
}

std::vector<std::string> split_path(std::string_view path) {
  std::vector<std::string> out;
  if (path.empty() || path[0] != '/') return out;
  path.remove_prefix(1);
  while (true) {
    auto slash = path.find('/');
    out.emplace_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

bool is_capture(const std::string& segment) {
  return segment.size() > 2 && segment.front() == '{' && segment.back() == '}';
}

bool has_body(const std::string& method) {
  return method == "POST" || method == "PUT" || method == "PATCH";
}

bool is_unsafe(const std::string& method) { return method != "GET" && method != "HEAD"; }

// The session token the request carries: bearer first (app mode), then the cookie.
struct Presented {
  std::string token;
  bool via_cookie = false;
};

std::optional<Presented> presented_token(const httplib::Request& request) {
  auto auth = request.get_header_value("Authorization");
  constexpr std::string_view bearer = "Bearer ";
  if (auth.size() > bearer.size() && auth.compare(0, bearer.size(), bearer) == 0)
    return Presented{auth.substr(bearer.size()), false};
  if (auto cookie = cookie_value(request, session_cookie); cookie && !cookie->empty())
    return Presented{*cookie, true};
  return std::nullopt;
}

// The answer's text is moved into the response, not copied: Review's and the log's run to a
// hundred kilobytes.
void send(httplib::Response& response, Reply& reply) {
  response.status = reply.status;
  for (const auto& [name, value] : reply.headers) response.set_header(name, value);
  if (!reply.content_type.empty()) {
    response.body = std::move(reply.raw);
    response.set_header("Content-Type", reply.content_type);
    return;
  }
  response.set_header("Cache-Control", "no-store");
  response.body = reply.body.dump(-1, ' ', false, json::error_handler_t::replace);
  response.set_header("Content-Type", "application/json");
}

}  // namespace

std::optional<std::string> cookie_value(const httplib::Request& request, std::string_view name) {
  for (std::size_t i = 0, n = request.get_header_value_count("Cookie"); i < n; ++i) {
    std::string value = request.get_header_value("Cookie", i);
    std::string_view header = value;
    while (!header.empty()) {
      auto semi = header.find(';');
      auto pair = header.substr(0, semi);
      while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
      auto eq = pair.find('=');
      if (eq != std::string_view::npos && pair.substr(0, eq) == name)
        return std::string(pair.substr(eq + 1));
      if (semi == std::string_view::npos) break;
      header.remove_prefix(semi + 1);
    }
  }
  return std::nullopt;
}

const std::string& Context::param(const std::string& name) const {
  static const std::string none;
  auto it = params_.find(name);
  return it == params_.end() ? none : it->second;
}

std::optional<store::Id> Context::id_param(const std::string& name) const {
  return id_from_text(param(name));
}

std::optional<std::string> Context::query(const std::string& key) const {
  if (!request_.has_param(key.c_str())) return std::nullopt;
  return request_.get_param_value(key.c_str());
}

void Router::add(std::string method, std::string_view pattern, Access access, Handler handler,
                 RouteOptions options) {
  routes_.push_back(Route{std::move(method), split_path(pattern), access, false, std::move(handler),
                          std::move(options)});
}

void Router::budget(std::string method, std::string_view pattern, Access access, Handler handler,
                    RouteOptions options) {
  auto segments = split_path("/api/b/{budget}" + std::string(pattern));
  if (access == Access::anyone || access == Access::signed_in) access = Access::member;
  routes_.push_back(Route{std::move(method), std::move(segments), access, true, std::move(handler),
                          std::move(options)});
}

std::size_t Router::largest_body() const {
  std::size_t largest = 0;
  for (const auto& r : routes_) largest = std::max(largest, r.options.max_body);
  return largest;
}

std::vector<Router::Entry> Router::table() const {
  std::vector<Entry> out;
  for (const auto& r : routes_) {
    std::string pattern;
    for (const auto& segment : r.segments) pattern += "/" + segment;
    out.push_back(Entry{r.method, pattern, r.access, r.budget});
  }
  return out;
}

void Router::dispatch(const httplib::Request& request, httplib::Response& response,
                      Services& services) const {
  auto segments = split_path(request.path);
  const Route* found = nullptr;
  bool path_known = false;
  std::map<std::string, std::string> params;
  for (const auto& route : routes_) {
    if (route.segments.size() != segments.size()) continue;
    std::map<std::string, std::string> captured;
    bool match = true;
    for (std::size_t i = 0; i < segments.size() && match; ++i) {
      const auto& want = route.segments[i];
      if (is_capture(want)) {
        if (segments[i].empty()) match = false;
        else captured[want.substr(1, want.size() - 2)] = segments[i];
      } else if (want != segments[i]) {
        match = false;
      }
    }
    if (!match) continue;
    path_known = true;
    // HEAD is answered as GET without a body (the server drops it).
    if (route.method == request.method || (request.method == "HEAD" && route.method == "GET")) {
      found = &route;
      params = std::move(captured);
      break;
    }
  }
  if (!found) {
    Reply refused = Reply::refuse(Fault::not_found, "There's nothing at this address.");
    if (path_known) {
      refused.body["error"] = "That can't be done at this address.";
      refused.status = 405;
    }
    send(response, refused);
    return;
  }

  Context ctx(request, services);
  ctx.params_ = std::move(params);
  Reply reply = run(*found, ctx, request);
  send(response, reply);
}

Reply Router::run(const Route& route, Context& ctx, const httplib::Request& request) const {
  auto& store = ctx.budgets();
  try {
    // The session.
    bool stale = false;
    if (auto presented = presented_token(request)) {
      ctx.signed_in_ = store.find_session(auth::token_hash(presented->token));
      ctx.via_cookie_ = presented->via_cookie && ctx.signed_in_.has_value();
      stale = !ctx.signed_in_;
    }
    if (route.access != Access::anyone && !ctx.signed_in_)
      return Reply::refuse(Fault::unauthorised, stale ? "Your session has ended. Please sign in again."
                                                      : "Please sign in first.");
    ctx.session_refused_ = stale;

    // A browser only sends the cookie; a page of another site must not act with it. Browsers
    // name the origin of every write, so a write without one is not the client's either.
    if (ctx.via_cookie_ && is_unsafe(request.method) &&
        request.get_header_value("Origin") != ctx.config().own_origin())
      return Reply::refuse(Fault::forbidden, "This request came from another site, so it was refused.");

    if (route.budget) {
      auto id = id_from_text(ctx.param("budget"));
      if (id) ctx.membership_ = store.membership(ctx.user().id, *id);
      if (!ctx.membership_) return Reply::refuse(Fault::not_found, "There's no such budget.");
      if (route.access == Access::manager && !ctx.can_manage())
        return Reply::refuse(Fault::forbidden, route.options.manager_only);
    }

    if (request.body.size() > route.options.max_body)
      return Reply::refuse(Fault::too_large, "That is more than this request may carry.");
    if (route.options.json && has_body(request.method) && !request.body.empty()) {
      ctx.body_ = json::parse(request.body, nullptr, false);
      if (ctx.body_.is_discarded())
        return Reply::refuse(Fault::bad_request, "The request body isn't valid JSON.");
      if (!ctx.body_.is_object())
        return Reply::refuse(Fault::bad_request, "The request body must be a JSON object.");
    }

    // Keep a used session alive; written at most every few minutes, and never by the request
    // itself, so reads stay reads.
    if (ctx.signed_in_ &&
        ctx.signed_in_->session.last_used < store::timestamp_from_now(-std::chrono::minutes(5)))
      keep_alive(ctx, store, ctx.signed_in_->session.id);

    return route.handler(ctx);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ostrel-budget-service: %s %s failed: %s\n", request.method.c_str(),
                 request.path.c_str(), e.what());
  } catch (...) {
    std::fprintf(stderr, "ostrel-budget-service: %s %s failed\n", request.method.c_str(),
                 request.path.c_str());
  }
  return Reply::refuse(Fault::internal, "Something went wrong on our side. Please try again.");
}

}  // namespace ostrel::http
