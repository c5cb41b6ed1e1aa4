// The change log, the review queue and rules; and the AI's hooks on the ledger's events.
#include <atomic>
#include <cstdio>
#include <memory>
#include <set>

#include "ai/rules.h"
#include "ai/wiring/convert.h"
#include "ai/wiring/decide.h"
#include "ai/wiring/pass.h"
#include "ai/wiring/routes.h"
#include "events/events.h"
#include "http/input.h"
#include "http/json_text.h"
#include "http/records.h"
#include "http/router.h"
#include "store/store.h"

namespace ostrel::ai {
namespace {

using namespace ostrel::http;

Reply answer(const std::optional<Refusal>& refusal) {
  if (refusal) return Reply::refuse(refusal->fault, refusal->sentence);
  return Reply::ok();
}

std::optional<store::Id> change_id(Context& ctx) { return ctx.id_param("id"); }

Reply no_such_change() { return Reply::refuse(Fault::not_found, "There's no such change."); }

// A whole number query parameter within [low, high]; `fallback` when absent.
std::optional<std::int64_t> number_query(Context& ctx, const char* name, std::int64_t low,
                                         std::int64_t high, std::int64_t fallback) {
  auto text = ctx.query(name);
  if (!text) return fallback;
  auto n = id_from_text(*text);
  if (*text == "0") n = 0;
  if (!n || *n < low || *n > high) return std::nullopt;
  return *n;
}

Reply list_changes(Context& ctx) {
  auto limit = number_query(ctx, "limit", 1, 1000, 300);
  if (!limit) return Reply::refuse(Fault::bad_request, "The limit must be a whole number from 1 to 1000.");
  auto offset = number_query(ctx, "offset", 0, 1'000'000'000, 0);
  if (!offset) return Reply::refuse(Fault::bad_request, "The offset must be a whole number, 0 or more.");
  const std::optional<std::string> asked = ctx.query("kind");
  std::optional<ChangeKind> kind;
  if (asked && !asked->empty()) {
    kind = from_wire<ChangeKind>(*asked);
    if (!kind) return Reply::refuse(Fault::bad_request, "There's no kind of change called " + *asked + ".");
  }
  const auto list = ctx.changes().changes(ctx.budget_id(), static_cast<int>(*limit), kind, *offset);
  // A first page shorter than asked for is all there is.
  const std::int64_t total = *offset == 0 && static_cast<std::int64_t>(list.size()) < *limit
                                 ? static_cast<std::int64_t>(list.size())
                                 : ctx.changes().change_total(ctx.budget_id(), kind);
  JsonText out;
  out.reserve(list.size() * 400 + 64);
  out.object().key("changes");
  write_changes(out, list);
  out.member("total", total).end();
  return Reply::json_text(out.take());
}

Reply approve_change(Context& ctx) {
  auto id = change_id(ctx);
  if (!id) return no_such_change();
  Approval approval;
  if (ctx.body().contains("category_id")) {
    Input in(ctx.body());
    approval.other_category = true;
    approval.category_id = in.id_or_null("category_id", "The category");
    if (!in.ok()) return in.refusal();
  }
  return answer(approve(ctx.store(), ctx.budget_id(), *id, approval, ctx.can_manage(), ctx.user().id));
}

Reply reject_change(Context& ctx) {
  auto id = change_id(ctx);
  if (!id) return no_such_change();
  return answer(reject(ctx.store(), ctx.budget_id(), *id, ctx.can_manage(), ctx.user().id));
}

Reply undo_change(Context& ctx) {
  auto id = change_id(ctx);
  if (!id) return no_such_change();
  return answer(undo(ctx.store(), ctx.budget_id(), *id, ctx.can_manage(), ctx.user().id));
}

// Ids of the transactions a change refers to.
void referred(const store::Change& c, std::set<store::Id>& out) {
  if (c.target == "transaction" && c.target_id)
    if (auto id = id_from_text(*c.target_id)) out.insert(*id);
  if (c.kind != ChangeKind::duplicate && c.kind != ChangeKind::transfer) return;  // only these name another
  json data = json::parse(c.data, nullptr, false);
  if (!data.is_object()) return;
  for (const char* key : {"other", "out", "in"})
    if (auto id = optional_id(data.value(key, json(nullptr)))) out.insert(*id);
}

// Review a page at a time: the oldest `limit` proposals from `offset` and the oldest `limit`
// transactions needing a category from `need_offset`, with how many there are of each.
Reply review(Context& ctx) {
  auto limit = number_query(ctx, "limit", 1, 1000, 200);
  if (!limit) return Reply::refuse(Fault::bad_request, "The limit must be a whole number from 1 to 1000.");
  auto offset = number_query(ctx, "offset", 0, 1'000'000'000, 0);
  auto need_offset = number_query(ctx, "need_offset", 0, 1'000'000'000, 0);
  if (!offset || !need_offset)
    return Reply::refuse(Fault::bad_request, "The offset must be a whole number, 0 or more.");
  auto& ai_store = ctx.ai();
  auto& changes_store = ctx.changes();
  auto budget_id = ctx.budget_id();
  // The totals first (kept counts, cheap): a list with nothing on its page is not read at all.
  const auto count = ai_store.review_count(budget_id);
  const auto need_total = ai_store.ai_waiting_total(budget_id);
  std::vector<store::Change> changes;
  if (*offset < count - need_total) changes = changes_store.proposed_changes(budget_id, *limit, *offset);
  std::vector<store::Transaction> need;
  if (*need_offset < need_total) need = ai_store.ai_waiting_transactions(budget_id, *limit, *need_offset);
  std::set<store::Id> ids;
  for (const auto& c : changes) referred(c, ids);
  std::vector<store::Transaction> transactions;
  if (!ids.empty()) transactions = ai_store.ai_transactions(budget_id, std::vector<store::Id>(ids.begin(), ids.end()));
  JsonText out;
  out.reserve(changes.size() * 400 + (transactions.size() + need.size()) * 350 + 128);
  out.object().member("count", count).key("changes");
  write_changes(out, changes);
  out.member("changes_total", count - need_total).key("transactions");
  write_transactions(out, transactions);
  out.key("need_category");
  write_transactions(out, need);
  out.member("need_total", need_total).end();
  return Reply::json_text(out.take());
}

Reply approve_all(Context& ctx) {
  Input in(ctx.body());
  auto asked = in.text("kind", "The kind of change", {.max = 40});
  if (!in.ok()) return in.refusal();
  const std::optional<ChangeKind> kind = from_wire<ChangeKind>(asked);
  if (!kind)
    return Reply::refuse(Fault::unprocessable, "There's no kind of change called " + asked + ".");
  if (managers_only(*kind) && !ctx.can_manage())
    return Reply::refuse(Fault::forbidden, "Only this budget's owners and admins can answer changes "
                                           "to the plan or the budget's amounts.");
  int approved = 0;
  for (const auto& c : ctx.changes().proposed_changes(ctx.budget_id())) {
    if (c.kind != *kind) continue;
    if (!approve(ctx.store(), ctx.budget_id(), c.id, {}, ctx.can_manage(), ctx.user().id)) ++approved;
  }
  return Reply::ok({{"approved", approved}});
}

// ---- rules ----

std::optional<Reply> read_rule(Context& ctx, store::RuleFields& fields) {
  Input in(ctx.body());
  fields.text = in.text("text", "The words", {.max = 200});
  fields.op = in.one_of("op", "How the words are compared", {"contains", "starts", "equals"});
  auto direction = in.one_of("direction", "The direction", {"any", "out", "in"});
  fields.category_id = in.id_or_null("category_id", "The category");
  fields.account_id = in.id_or_null("account_id", "The account");
  if (!in.ok()) return in.refusal();
  auto bounds = ai::bounds_for_direction(direction);
  fields.amount_min = bounds->amount_min;
  fields.amount_max = bounds->amount_max;
  if (fields.category_id) {
    bool found = false;
    for (const auto& c : ctx.budgets().categories(ctx.budget_id())) found = found || c.id == *fields.category_id;
    if (!found) return Reply::refuse(Fault::unprocessable, "That category isn't in this budget.");
  }
  if (fields.account_id && !ctx.budgets().account(ctx.budget_id(), *fields.account_id))
    return Reply::refuse(Fault::unprocessable, "That account isn't in this budget.");
  store::Rule candidate{0, fields, 0};
  if (auto sentence = ai::check_rule(to_ai(candidate)))
    return Reply::refuse(Fault::unprocessable, *sentence);
  return std::nullopt;
}

Reply no_such_rule() { return Reply::refuse(Fault::not_found, "There's no such rule."); }

Reply list_rules(Context& ctx) {
  json list = json::array();
  for (const auto& r : ctx.ai().rules(ctx.budget_id())) list.push_back(rule_json(r));
  return Reply::ok({{"rules", std::move(list)}});
}

Reply add_rule(Context& ctx) {
  store::RuleFields fields;
  if (auto refused = read_rule(ctx, fields)) return *refused;
  fields.source = "user";
  auto id = ctx.ai().add_rule(ctx.budget_id(), fields);
  return Reply::created({{"id", id_text(id)}});
}

Reply edit_rule(Context& ctx) {
  auto id = ctx.id_param("id");
  if (!id) return no_such_rule();
  auto existing = ctx.ai().rule(ctx.budget_id(), *id);
  if (!existing) return no_such_rule();
  store::RuleFields fields;
  if (auto refused = read_rule(ctx, fields)) return *refused;
  // A learned rule the user edits becomes theirs.
  fields.source = "user";
  if (!ctx.ai().update_rule(ctx.budget_id(), *id, fields)) return no_such_rule();
  return Reply::ok();
}

Reply delete_rule(Context& ctx) {
  auto id = ctx.id_param("id");
  if (!id || !ctx.ai().delete_rule(ctx.budget_id(), *id)) return no_such_rule();
  return Reply::ok();
}

Reply run_rule(Context& ctx) {
  auto id = ctx.id_param("id");
  if (!id || !ctx.ai().rule(ctx.budget_id(), *id)) return no_such_rule();
  return Reply::ok({{"applied", apply_rule(ctx.store(), ctx.budget_id(), *id)}});
}

}  // namespace

void register_routes(Router& r) {
  r.budget("GET", "/changes", Access::member, list_changes);
  r.budget("POST", "/changes/{id}/approve", Access::member, approve_change);
  r.budget("POST", "/changes/{id}/reject", Access::member, reject_change);
  r.budget("POST", "/changes/{id}/undo", Access::member, undo_change);
  r.budget("GET", "/review", Access::member, review);
  r.budget("POST", "/review/approve-all", Access::member, approve_all);
  r.budget("GET", "/rules", Access::member, list_rules);
  r.budget("POST", "/rules", Access::member, add_rule);
  r.budget("PATCH", "/rules/{id}", Access::member, edit_rule);
  r.budget("DELETE", "/rules/{id}", Access::member, delete_rule);
  r.budget("POST", "/rules/{id}/apply", Access::member, run_rule);
}

namespace {

// Runs a claimed budget's passes until it has seen everything: a pass cancelled by an undo
// starts again on what is left, and transactions that came in meanwhile get one more. A stop
// leaves the pass wanted for the next start of any instance; a pass out of time leaves the rest
// for the next import or start.
void run_claimed(store::Store& store, jobs::Worker& worker, store::PassClaim& claim) {
  const store::Id budget_id = claim.budget_id();
  for (int round = 0;; ++round) {
    if (worker.stopping()) return;  // wanted still: the next start takes it up
    PassControl control;
    control.stop = [&worker] { return worker.stopping(); };
    const auto counts = run_pass(store, budget_id, control);
    if (counts.end == PassEnd::stopped) return;
    if (counts.end == PassEnd::cancelled) continue;
    if (counts.seen > 0)
      std::fprintf(stderr, "ostrel-budget-service: the AI's pass looked at %d transactions of budget %lld\n",
                   counts.seen, static_cast<long long>(budget_id));
    // A few rounds at most: whatever still comes in after that wants a pass of its own.
    if (claim.finished(counts.end == PassEnd::timed_out || round >= 4)) return;
  }
}

}  // namespace

void post_pass(store::Store& store, jobs::Worker& worker, store::Id budget_id) {
  worker.post(budget_id, "the AI's pass", [&store, &worker, budget_id] {
    // Another instance (or this one's taker) may hold it: then the holder sees these too.
    if (auto claim = store.take_pass(budget_id)) run_claimed(store, worker, *claim);
  });
}

PassTaker::PassTaker(store::Store& store, jobs::Worker& worker, std::chrono::milliseconds poll)
    : store_(store), worker_(worker), poll_(poll), thread_([this] { run(); }) {}

PassTaker::~PassTaker() { stop(); }

void PassTaker::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void PassTaker::run() {
  // Passes in hand here; more wait in the queue for this instance's next look or another's.
  auto in_hand = std::make_shared<std::atomic<int>>(0);
  constexpr int room = 2;
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    lock.unlock();
    try {
      while (in_hand->load() < room) {
        std::shared_ptr<store::PassClaim> claim = store_.take_pass();
        if (!claim) break;
        ++*in_hand;
        auto& store = store_;
        auto& worker = worker_;
        worker_.post(claim->budget_id(), "the AI's pass", [&store, &worker, claim, in_hand] {
          struct Done {
            std::atomic<int>& n;
            ~Done() { --n; }
          } done{*in_hand};
          run_claimed(store, worker, *claim);
        });
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "ostrel-budget-service: looking for the AI's work failed: %s\n", e.what());
    }
    lock.lock();
    wake_.wait_for(lock, poll_, [this] { return stopping_; });
  }
}

void start_pass(Services& services, const events::TransactionsAdded& event) {
  // Wanted already: the store wrote so with the transactions.
  post_pass(services.store, services.jobs, event.budget_id);
}

void stop_passes(Services& services, const events::ImportUndone& event) {
  services.store.cancel_passes(event.budget_id);
}

bool learn_choice(Services& services, const events::CategoryChosen& event) {
  return learn_from_choice(services.store, event.budget_id, event.transaction_id, event.before,
                           event.before_source, event.after);
}

int resume_passes(store::Store& store) {
  auto budgets = store.ai_budgets_with_unseen();
  for (store::Id id : budgets) store.want_pass(id);
  return static_cast<int>(budgets.size());
}

}  // namespace ostrel::ai
