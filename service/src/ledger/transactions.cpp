// Transactions: the filtered list, one transaction with its history, changes by the user, entry
// by hand, and the export of them all.
#include <cctype>
#include <charconv>

#include "events/events.h"
#include "http/input.h"
#include "http/router.h"
#include "ledger/ledger.h"
#include "http/records.h"
#include "ledger/routes.h"
#include "ledger/search.h"
#include "statements/export_csv.h"
#include "store/store.h"

namespace ostrel::ledger {

using namespace ostrel::http;

namespace {

constexpr std::int64_t largest_page = 1000;

bool is_date(const std::string& s) { return parse_date(s).has_value(); }

// Reads the list's query keys; a sentence when one cannot be used.
std::optional<std::string> read_filter(const Context& ctx, store::LedgerStore::TransactionFilter& f) {
  auto id_key = [&](const char* key, const char* what,
                    std::optional<store::Id>& out) -> std::optional<std::string> {
    auto v = ctx.query(key);
    if (!v || v->empty()) return std::nullopt;
    auto id = id_from_text(*v);
    // An id that cannot exist matches nothing, as one of another budget does.
    out = id ? *id : -1;
    (void)what;
    return std::nullopt;
  };
  id_key("account", "account", f.account_id);
  id_key("planned", "planned item", f.planned_id);
  id_key("import", "import", f.import_id);
  if (auto c = ctx.query("category"); c && !c->empty()) {
    if (*c == "none") f.uncategorised = true;
    else if (*c == "transfers") f.transfers = true;
    else f.category_id = id_from_text(*c).value_or(-1);
  }
  if (auto r = ctx.query("review"); r && !r->empty()) {
    f.review = from_wire<ReviewReason>(*r);
    if (!f.review) return "There's no reason for waiting in Review called " + *r + ".";
  }
  if (auto from = ctx.query("from"); from && !from->empty()) {
    if (!is_date(*from)) return "The first date isn't a real date.";
    f.from = *from;
  }
  if (auto to = ctx.query("to"); to && !to->empty()) {
    if (!is_date(*to)) return "The last date isn't a real date.";
    f.to = *to;
  }
  return std::nullopt;
}

std::optional<std::int64_t> read_count(const Context& ctx, const char* key, std::int64_t fallback,
                                       std::int64_t max) {
  auto v = ctx.query(key);
  if (!v || v->empty()) return fallback;
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
  if (ec != std::errc{} || end != v->data() + v->size() || n < 0 || n > max) return std::nullopt;
  return n;
}

// The search text as the browser's form encoding sent it: "+" is a space there, which the HTTP
// library's query reading keeps as "+".
std::string search_text(const Context& ctx) {
  const std::string& target = ctx.request().target;
  auto start = target.find('?');
  while (start != std::string::npos) {
    auto end = target.find('&', start + 1);
    auto pair = target.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
    if (pair.starts_with("q=")) {
      std::string out;
      for (std::size_t i = 2; i < pair.size(); ++i) {
        if (pair[i] == '+') {
          out += ' ';
        } else if (pair[i] == '%' && i + 2 < pair.size() && std::isxdigit(static_cast<unsigned char>(pair[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(pair[i + 2]))) {
          out += static_cast<char>(std::stoi(pair.substr(i + 1, 2), nullptr, 16));
          i += 2;
        } else {
          out += pair[i];
        }
      }
      return out;
    }
    start = end;
  }
  return ctx.query("q").value_or("");
}

Reply list(Context& ctx) {
  store::LedgerStore::TransactionFilter filter;
  if (auto problem = read_filter(ctx, filter)) return Reply::refuse(Fault::unprocessable, *problem);
  auto limit = read_count(ctx, "limit", 200, largest_page);
  if (!limit) return Reply::refuse(Fault::unprocessable, "The page size must be a whole number up to 1000.");
  auto offset = read_count(ctx, "offset", 0, std::int64_t{1} << 40);
  if (!offset) return Reply::refuse(Fault::unprocessable, "The position in the list must be a whole number.");

  auto& store = ctx.ledger();
  auto budget = ctx.budget_id();
  std::int64_t total = 0;
  Pence sum = 0;
  std::vector<store::Transaction> rows;
  auto search = parse_search(search_text(ctx));
  if (search.text.empty()) {
    std::tie(total, sum) = store.transaction_totals(budget, filter);
    rows = store.transaction_page(budget, filter, *limit, *offset);
  } else {
    auto match = search_cache().search(store, budget, filter, search, *limit, *offset);
    total = match.total;
    sum = match.sum;
    rows = store.transactions_by_id(budget, match.page);
  }
  json out = json::array();
  for (const auto& t : rows) out.push_back(transaction_json(t));
  return Reply::ok({{"total", total}, {"sum", sum}, {"transactions", std::move(out)}});
}

Reply one(Context& ctx) {
  auto id = ctx.id_param("transaction");
  if (!id) return refusal(store::Failure::not_found, "transaction");
  auto& changes_store = ctx.changes();
  auto& ledger_store = ctx.ledger();
  auto t = ledger_store.transaction(ctx.budget_id(), *id);
  if (!t) return refusal(t.failure(), "transaction");
  json pair = nullptr;
  if (t->transfer_id) {
    if (auto other = ledger_store.transfer_other_side(ctx.budget_id(), *id))
      pair = {{"amount", other->amount}, {"account_id", id_text(other->account_id)},
              {"date", other->date}, {"id", id_text(other->id)}};
  }
  json changes = json::array();
  for (const auto& c : changes_store.changes_for_target(ctx.budget_id(), "transaction", id_text(*id)))
    changes.push_back(change_json(c));
  return Reply::ok({{"transaction", transaction_json(*t)}, {"transfer_pair", pair},
                    {"changes", std::move(changes)}});
}

Reply change(Context& ctx) {
  auto id = ctx.id_param("transaction");
  if (!id) return refusal(store::Failure::not_found, "transaction");
  auto& store = ctx.ledger();
  auto budget = ctx.budget_id();
  auto before = store.transaction(budget, *id);
  if (!before) return refusal(before.failure(), "transaction");

  Input in(ctx.body());
  store::LedgerStore::TransactionChange ch;
  std::optional<bool> transfer = in.optional_boolean("transfer", "Whether it is a transfer");
  const auto& body = ctx.body();
  if (body.contains("category_id")) {
    ch.set_category = true;
    ch.category_id = in.id_or_null("category_id", "The category");
    ch.cat_source = "user";
  }
  ch.memo = in.optional_text("memo", "The note", {.allow_empty = true, .max = 1000});
  if (body.contains("planned_id") || body.contains("planned_date")) {
    ch.set_planned = true;
    // Only a null planned_id unlinks; a due date alone moves the date of the link there is.
    ch.planned_id = body.contains("planned_id") ? in.id_or_null("planned_id", "The planned item")
                                                : before->planned_id;
    std::optional<std::string> due;
    if (in.has("planned_date")) due = in.date("planned_date", "The date it was due");
    if (in.ok() && due && !ch.planned_id)
      in.fail(Fault::unprocessable, "Choose the planned item this pays before the date it was due.");
    if (ch.planned_id) ch.planned_date = due ? *due : before->planned_date.value_or(before->date);
  }
  if (!in.ok()) return in.refusal();
  if (ch.category_id && !store.category_in_budget(budget, *ch.category_id))
    return refusal(store::Failure::not_found, "category");
  if (ch.planned_id && !store.planned_in_budget(budget, *ch.planned_id))
    return refusal(store::Failure::not_found, "planned item");
  if (ch.set_category && (before->transfer_id && transfer != false) && ch.category_id)
    return Reply::refuse(Fault::conflict,
                         "A transfer between your own accounts has no category. Mark it as not a "
                         "transfer first.");

  store.atomically([&] {
    if (transfer == false && before->transfer_id) store.unmark_transfer(budget, *id);
    store.change_transaction(budget, *id, ch);
    if (transfer == true && !before->transfer_id)
      store.mark_transfer(budget, *id, store.transfer_partner(budget, *id));
  });

  bool learned = false;
  if (ch.set_category && (ch.category_id != before->category_id || before->cat_source != "user")) {
    events::CategoryChosen event{budget, *id, before->category_id, before->cat_source,
                                 ch.category_id, ctx.user().id};
    learned = events::publish(ctx.services(), event);
  }
  return Reply::ok({{"learned", learned}});
}

Reply add(Context& ctx) {
  Input in(ctx.body());
  store::NewTransaction t;
  auto account = in.id_or_null("account_id", "The account");
  t.date = in.date("date", "The date");
  t.amount = in.integer("amount", "The amount", -largest_pence, largest_pence);
  t.payee = in.optional_text("payee", "The payee", {.allow_empty = true, .max = 200}).value_or("");
  t.category_id = in.id_or_null("category_id", "The category");
  auto memo = in.optional_text("memo", "The note", {.allow_empty = true, .max = 1000});
  if (in.ok() && !account) in.fail(Fault::bad_request, "Choose the account it belongs to.");
  if (!in.ok()) return in.refusal();
  auto& budgets_store = ctx.budgets();
  auto& ledger_store = ctx.ledger();
  auto budget = ctx.budget_id();
  if (!budgets_store.account(budget, *account)) return refusal(store::Failure::not_found, "account");
  if (t.category_id && !ledger_store.category_in_budget(budget, *t.category_id))
    return refusal(store::Failure::not_found, "category");
  t.account_id = *account;
  if (memo && !memo->empty()) t.memo = *memo;
  if (t.category_id) t.cat_source = "user";
  t.source = "manual";
  t.created_by = ctx.user().id;
  auto ids = ledger_store.add_transactions(budget, {t});
  events::publish(ctx.services(),
                  events::TransactionsAdded{budget, ids, std::nullopt, ctx.user().id});
  return Reply::created({{"id", id_text(ids.front())}});
}

Reply remove(Context& ctx) {
  auto id = ctx.id_param("transaction");
  if (!id) return refusal(store::Failure::not_found, "transaction");
  auto& store = ctx.store();
  auto t = store.transaction(ctx.budget_id(), *id);
  if (!t) return refusal(t.failure(), "transaction");
  if (t->source != "manual")
    return Reply::refuse(Fault::conflict,
                         "Only transactions added by hand can be deleted. To take out a "
                         "statement's transactions, undo its import.");
  if (!ctx.can_manage() && t->created_by != ctx.user().id)
    return Reply::refuse(Fault::forbidden,
                         "Only the person who added it, or this budget's owners and admins, can "
                         "delete this transaction.");
  store::Result<store::Done> r = store::Failure::not_found;
  store.atomically([&] {
    r = store.delete_transaction(ctx.budget_id(), *id);
    if (r) withdraw_unanswerable(store, store, ctx.budget_id());
  });
  if (!r) return refusal(r.failure(), "transaction");
  search_cache().forget_budget(ctx.budget_id());
  return Reply::ok();
}

Reply export_csv(Context& ctx) {
  auto& budgets_store = ctx.budgets();
  auto& ledger_store = ctx.ledger();
  auto budget = ctx.budget_id();
  std::unordered_map<store::Id, std::string> accounts, categories;
  for (const auto& a : budgets_store.accounts(budget)) accounts[a.id] = a.fields.name;
  for (const auto& c : budgets_store.categories(budget)) categories[c.id] = c.fields.name;
  statements::ExportCsv out;
  ledger_store.each_transaction(budget, [&](const store::Transaction& t) {
    statements::ExportRow row;
    row.date = parse_date(t.date).value_or(Date{});
    row.account = accounts[t.account_id];
    row.payee = t.payee;
    row.description = t.description;
    row.amount = t.amount;
    if (t.transfer_id) row.category = "Transfer";
    else if (t.category_id) row.category = categories[*t.category_id];
    row.memo = t.memo.value_or("");
    out.add(row);
  });
  return Reply::bytes(out.take(), "text/csv; charset=utf-8")
      .header("Content-Disposition", "attachment; filename=\"ostrel-budget-transactions.csv\"")
      .header("Cache-Control", "no-store");
}

}  // namespace

void register_transaction_routes(Router& r) {
  r.budget("GET", "/transactions", Access::member, list);
  r.budget("POST", "/transactions", Access::member, add);
  r.budget("GET", "/transactions/{transaction}", Access::member, one);
  r.budget("PATCH", "/transactions/{transaction}", Access::member, change);
  r.budget("DELETE", "/transactions/{transaction}", Access::member, remove);
  r.budget("GET", "/export.csv", Access::member, export_csv);
}
}  // namespace ostrel::ledger
