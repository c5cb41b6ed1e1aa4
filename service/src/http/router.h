#pragma once
// The service's router. Every area registers its endpoints here; the router does the checks
// every endpoint shares before a handler runs:
//
//   - the session: a bearer token (app mode) or the "budget_session" cookie (browser mode);
//   - for budget routes (under /api/b/{budget}): that the user is a member of the budget (a
//     budget the user is not a member of answers 404, exactly as one that does not exist), and
//     for manager-only routes that the user's role is owner or admin (403 with a sentence);
//   - the body: size limit (413), and for JSON routes that it is a JSON object (400 otherwise).
//
// A route file of an area (src/<area>/routes.cpp) adds its routes in a plain function that the
// area's header declares (src/<area>/routes.h), and the service's wiring (app.cpp) calls it:
//
//   #include "http/router.h"
//   namespace {
//   using namespace ostrel::http;
//   Reply list_rules(Context& ctx) {
//     auto rules = /* ctx.store() … ctx.budget_id() */;
//     return Reply::ok({{"rules", rules}});
//   }
//   }  // namespace
//   void register_routes(Router& r) {
//     r.budget("GET", "/rules", Access::member, list_rules);
//     r.budget("POST", "/rules/{id}/apply", Access::manager, apply_rule);
//     r.budget("POST", "/imports", Access::member, upload, {.max_body = 20 << 20, .json = false});
//   }
//
// Path patterns are split at "/"; a segment "{name}" captures that segment (read it with
// ctx.param("name") or ctx.id_param("name")). Budget patterns are written after "/api/b/{budget}".
// Handlers answer with Reply::ok(json), Reply::refuse(Fault, sentence) and friends (reply.h);
// read JSON bodies with Input (input.h). A handler that throws gets a 500 with a plain sentence
// and the details go to the log only. Handlers run on the HTTP server's thread pool; long work
// goes to ctx.jobs() (jobs/worker.h).
#include <httplib.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "events/events.h"
#include "http/config.h"
#include "http/reply.h"
#include "jobs/worker.h"
#include "store/budgets.h"

namespace ostrel::store {
class Store;
class AiStore;
class ChangeLog;
class IdentityStore;
class LedgerStore;
class PlanStore;
class ReportsStore;
}  // namespace ostrel::store

namespace ostrel::http {

// Who may call a route.
enum class Access {
  anyone,     // no session needed (a session, if sent and valid, is still resolved)
  signed_in,  // a valid session (401 otherwise)
  member,     // budget routes: any member of the budget
  manager,    // budget routes: owners and admins (403 for members)
};

struct RouteOptions {
  std::size_t max_body = 64 * 1024;  // bytes; larger bodies are refused with 413
  bool json = true;                  // parse the body as a JSON object (bodies of POST/PUT/PATCH)
  // The 403 sentence for members on a manager route.
  std::string manager_only = "Only this budget's owners and admins can do that.";
};

// What the service gives every handler.
struct Services {
  store::Store& store;
  jobs::Worker& jobs;
  const Config& config;
  const events::Listeners& events;
};

class Context {
 public:
  Context(const httplib::Request& request, Services& services)
      : request_(request), services_(services) {}

  // The session and the user, when one was sent and is valid (always set on signed_in routes
  // and budget routes).
  bool signed_in() const { return signed_in_.has_value(); }
  const store::User& user() const { return signed_in_->user; }
  const store::Session& session() const { return signed_in_->session; }
  // True when the session came from the browser-mode cookie.
  bool via_cookie() const { return via_cookie_; }
  // True when a token was sent that the service no longer accepts (routes open to anyone see
  // this instead of a 401).
  bool session_refused() const { return session_refused_; }

  // Budget routes only: the budget (with settings) and the user's role in it.
  const store::Budget& budget() const { return membership_->budget; }
  store::Id budget_id() const { return membership_->budget.id; }
  store::Role role() const { return membership_->role; }
  bool can_manage() const { return store::can_manage(membership_->role); }

  // Path captures, query keys, the parsed JSON body (an empty object when there is none) and
  // the raw body (routes with json = false).
  const std::string& param(const std::string& name) const;
  std::optional<store::Id> id_param(const std::string& name) const;
  std::optional<std::string> query(const std::string& key) const;
  const json& body() const { return body_; }
  const std::string& raw_body() const { return request_.body; }
  const httplib::Request& request() const { return request_; }

  // The store, by the area a handler works in.
  store::Unit& unit() const;
  store::BudgetStore& budgets() const;
  store::LedgerStore& ledger() const;
  store::PlanStore& plan() const;
  store::ChangeLog& changes() const;
  store::AiStore& ai() const;
  store::ReportsStore& reports() const;
  store::IdentityStore& identity() const;
  // The whole store, for work that spans areas (a job handed to the worker, the AI's answers).
  store::Store& store() const { return services_.store; }
  // What the service gives every handler, to hand on to a job or an event.
  Services& services() const { return services_; }
  jobs::Worker& jobs() const { return services_.jobs; }
  const Config& config() const { return services_.config; }
  // Budget routes: whether the budget has work under way, here (reading a statement) or in any
  // instance (its AI pass is wanted until a pass has seen everything).
  bool working() const;
  const events::Listeners& events() const { return services_.events; }

 private:
  friend class Router;
  const httplib::Request& request_;
  Services& services_;
  std::optional<store::SignedIn> signed_in_;
  bool via_cookie_ = false;
  bool session_refused_ = false;
  std::optional<store::Membership> membership_;
  std::map<std::string, std::string> params_;
  json body_ = json::object();
};

using Handler = std::function<Reply(Context&)>;

class Router {
 public:
  // A route at an absolute path ("/api/me", "/auth/login").
  void add(std::string method, std::string_view pattern, Access access, Handler handler,
           RouteOptions options = {});
  // A budget route: `pattern` follows "/api/b/{budget}" ("" is the budget itself).
  // `access` is member or manager.
  void budget(std::string method, std::string_view pattern, Access access, Handler handler,
              RouteOptions options = {});

  // Runs the request through the checks and the matching handler, filling `response`.
  void dispatch(const httplib::Request& request, httplib::Response& response,
                Services& services) const;

  // The largest body any route accepts (the server's own limit).
  std::size_t largest_body() const;

  // Every route as registered, for the access tests: method, full pattern, who may call it.
  struct Entry {
    std::string method;
    std::string pattern;
    Access access;
    bool budget;
  };
  std::vector<Entry> table() const;

 private:
  struct Route {
    std::string method;
    std::vector<std::string> segments;
    Access access;
    bool budget;
    Handler handler;
    RouteOptions options;
  };
  Reply run(const Route& route, Context& ctx, const httplib::Request& request) const;
  std::vector<Route> routes_;
};

// Session cookie helpers shared by the sign-in routes.
inline constexpr const char* session_cookie = "budget_session";
inline constexpr const char* login_cookie = "budget_login";
std::optional<std::string> cookie_value(const httplib::Request& request, std::string_view name);

}  // namespace ostrel::http
