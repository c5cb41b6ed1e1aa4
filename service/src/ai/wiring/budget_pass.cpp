#include "ai/wiring/budget_pass.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <limits>
#include <map>
#include <optional>
#include <set>

#include "ai/notes.h"
#include "ai/replan.h"
#include "ai/texts.h"
#include "ai/wiring/answer.h"
#include "ai/wiring/convert.h"
#include "ai/wiring/routes.h"
#include "plan/home.h"
#include "plan/months.h"
#include "events/events.h"
#include "http/router.h"
#include "plan/wiring/plan_data.h"
#include "store/store.h"

namespace ostrel::ai {

using http::Fault;
using http::id_text;
using namespace plan;  // budget months, their keys and their sums

namespace {

constexpr const char* no_longer_fits =
    "The budget's amounts have changed since this re-plan was proposed, so it no longer fits. "
    "Nothing was moved.";
constexpr const char* cannot_undo = "This re-plan can't be undone any more.";

// One budget month as the Budget page computes it, with what re-planning reads besides.
struct MonthView {
  std::string key;
  plan::MonthSummary summary;
  std::map<std::string, store::Category> categories;    // every category, by id text
  std::map<std::string, plan::CategoryLine> lines;  // the month's lines, by category id text
  std::map<std::string, store::PlanStore::MonthAmount> own;  // amounts set for exactly this month
};

MonthView month_view(store::Store& store, store::Id budget_id,
                     const store::BudgetSettings& settings, MonthKey key, Date today) {
  store::Budget budget;
  budget.id = budget_id;
  budget.settings = settings;
  const plan::Snapshot s = plan::load_snapshot(store, store, budget, today, {.from = key, .to = key});
  MonthView v;
  v.key = format_month_key(key);
  v.summary = plan::month_summary(s.data(), key);
  for (const store::Category& c : s.store_categories) v.categories[id_text(c.id)] = c;
  for (const plan::CategoryLine& l : v.summary.categories) v.lines[l.category_id] = l;
  for (const auto& a : store.month_amounts(budget_id, v.key, v.key))
    if (a.month == v.key) v.own[id_text(a.category_id)] = a;
  return v;
}

const store::Category* category_of(const MonthView& v, const std::string& id) {
  auto it = v.categories.find(id);
  return it == v.categories.end() || it->second.archived ? nullptr : &it->second;
}

bool is_spending(const store::Category& c) { return c.fields.kind != "income"; }
bool can_cover(const store::Category& c) {
  return c.fields.flexible && !c.fields.is_protected && is_spending(c);
}

std::string name_in(const MonthView& v, const std::string& id) {
  auto it = v.categories.find(id);
  return it == v.categories.end() ? std::string("a category") : it->second.fields.name;
}

// Each open spending category's month as re-planning reads it.
std::vector<ai::CategoryMonth> spending_lines(const MonthView& v) {
  std::vector<ai::CategoryMonth> out;
  for (const auto& [id, line] : v.lines) {
    const store::Category* c = category_of(v, id);
    if (!c || !is_spending(*c)) continue;
    out.push_back({to_ai(*c), line.budgeted, line.spent, line.planned_left});
  }
  return out;
}

// The month's amounts of its open categories.
std::map<std::string, Pence> amounts_of(const MonthView& v) {
  std::map<std::string, Pence> out;
  for (const auto& [id, line] : v.lines)
    if (category_of(v, id)) out[id] = line.budgeted;
  return out;
}

json amounts_json(const std::map<std::string, Pence>& amounts) {
  json out = json::object();
  for (const auto& [id, amount] : amounts) out[id] = amount;
  return out;
}

std::map<std::string, Pence> amounts_from(const json& j) {
  std::map<std::string, Pence> out;
  if (!j.is_object()) return out;
  for (const auto& [id, amount] : j.items())
    if (amount.is_number_integer()) out[id] = amount.get<Pence>();
  return out;
}

ai::Replan replan_from(const json& data) {
  ai::Replan r;
  r.category_id = data.value("category_id", std::string());
  r.over = data.value("over", Pence{0});
  r.covered = data.value("covered", Pence{0});
  for (const auto& m : data.value("moves", json::array())) {
    if (!m.is_object()) continue;
    r.moves.push_back({m.value("amount", Pence{0}), m.value("from", std::string()),
                       m.value("to", std::string())});
  }
  r.before = amounts_from(data.value("before", json::object()));
  r.after = amounts_from(data.value("after", json::object()));
  return r;
}

// The change's data: the moves with names for the sentence, and the amounts before and after.
json replan_data(const ai::Replan& r, const MonthView& v, bool applied) {
  auto text = ai::budget_move_text(r, [&](const std::string& id) { return name_in(v, id); }, applied);
  json moves = json::array();
  for (const auto& m : r.moves)
    moves.push_back({{"amount", m.amount},
                     {"from", m.from},
                     {"to", m.to},
                     {"from_name", name_in(v, m.from)},
                     {"to_name", name_in(v, m.to)}});
  json data = {{"summary", text.summary},
               {"month", v.key},
               {"category_id", r.category_id},
               {"over", r.over},
               {"covered", r.covered},
               {"moves", std::move(moves)},
               {"before", amounts_json(r.before)},
               {"after", amounts_json(r.after)}};
  if (!text.reason.empty()) data["reason"] = text.reason;
  return data;
}

// Sets the re-plan's amounts for the month; what undoing needs back is the month's own amounts
// of the touched categories as they were (null: the month had none and carried one).
http::Answer<json> apply_replan(store::PlanStore& store, store::Id budget_id, const ai::Replan& r,
                                const MonthView& v) {
  json rows = json::object();
  for (const auto& [id, amount] : r.after) {
    auto own = v.own.find(id);
    rows[id] = own == v.own.end()
                   ? json(nullptr)
                   : json{{"amount", own->second.amount}, {"set_by", own->second.set_by}};
    auto category = id_of(id);
    if (!category || !store.set_month_amount(budget_id, *category, v.key, amount, "ai", std::nullopt))
      return conflict(no_longer_fits);
  }
  return json{{"month", v.key}, {"rows", std::move(rows)}};
}

// Categories of the month whose re-plan waits, was turned down or was undone by the user: their
// overspend is not re-planned again this month. One withdrawn with its statement does not count.
std::set<std::string> settled_for_month(store::ChangeLog& store, store::Id budget_id,
                                        const std::string& key) {
  std::set<std::string> out;
  for (const store::Change& c : store.changes_for_target(budget_id, "month", key)) {
    if (c.kind != ChangeKind::budget_move || c.status == ChangeStatus::applied || c.status == ChangeStatus::approved) continue;
    const json data = parse_object(c.data);
    if (data.value("withdrawn", false)) continue;
    out.insert(data.value("category_id", std::string()));
  }
  return out;
}

int replan_month(store::Store& store, store::Id budget_id, const store::BudgetSettings& settings,
                 const std::vector<store::Transaction>& news, Date today,
                 std::optional<store::Id> import_id) {
  // Only the month under way: moving amounts of a month that is over helps nobody.
  const BudgetMonth month = budget_month_containing(today, settings.month_start);
  const bool touched = std::any_of(news.begin(), news.end(), [&](const store::Transaction& t) {
    auto d = parse_date(t.date);
    return d && month.contains(*d);
  });
  if (!touched) return 0;

  const MonthView v = month_view(store, budget_id, settings, month.key, today);
  const auto settled = settled_for_month(store, budget_id, v.key);
  std::vector<ai::CategoryMonth> lines;
  for (auto& line : spending_lines(v)) {
    if (line.spent > line.budgeted && settled.count(line.category.id)) continue;
    lines.push_back(std::move(line));
  }

  int made = 0;
  for (const ai::Replan& r : ai::plan_replans(lines)) {
    const bool apply = settings.ai_auto;
    store::NewChange ch;
    ch.kind = ChangeKind::budget_move;
    ch.status = apply ? ChangeStatus::applied : ChangeStatus::proposed;
    ch.actor = Actor::ai;
    ch.target = "month";
    ch.target_id = v.key;
    ch.data = replan_data(r, v, apply).dump();
    if (apply) {
      auto undo = http::all_or_nothing(store, [&] { return apply_replan(store, budget_id, r, v); });
      if (!undo) continue;  // a category went meanwhile: nothing was moved
      ch.undo = undo->dump();
    }
    ch.import_id = import_id;
    store.record_change(budget_id, ch);
    ++made;
  }
  return made;
}

// A proposal about the transaction still waits that may explain it: a payment of a planned
// item, a transfer, or a possible duplicate.
bool explained_elsewhere(store::ChangeLog& store, store::Id budget_id, store::Id transaction_id) {
  for (const store::Change& c : store.changes_for_target(budget_id, "transaction", id_text(transaction_id)))
    if (c.status == ChangeStatus::proposed && (c.kind == ChangeKind::match || c.kind == ChangeKind::transfer || c.kind == ChangeKind::duplicate))
      return true;
  return false;
}

int point_out_unexpected(store::Store& store, store::Id budget_id,
                         const store::BudgetSettings& settings,
                         const std::vector<store::Transaction>& news) {
  std::vector<ai::Transaction> txs;
  std::map<std::string, const store::Transaction*> by_id;
  for (const auto& t : news) {
    txs.push_back(to_ai(t));
    by_id[id_text(t.id)] = &t;
  }
  int made = 0;
  for (const ai::Unexpected& u : ai::find_unexpected(txs, settings.unexpected_pence)) {
    const store::Transaction& t = *by_id.at(u.transaction_id);
    if (explained_elsewhere(store, budget_id, t.id)) continue;
    store::NewChange ch;
    ch.kind = ChangeKind::unexpected;
    // Pointed out, not asked: it goes to the log and Home's latest changes. Review holds only what
    // needs an answer, and ordinary big shops would fill it.
    ch.status = ChangeStatus::applied;
    ch.actor = Actor::check;
    ch.target = "transaction";
    ch.target_id = id_text(t.id);
    ch.data = json{{"summary", u.summary}, {"reason", u.reason}}.dump();
    ch.import_id = t.import_id;
    store.record_change(budget_id, ch);
    ++made;
  }
  return made;
}

// ---- notes ----

std::string month_label(MonthKey key) {
  static const char* const names[] = {"January", "February", "March",     "April",
                                      "May",     "June",     "July",      "August",
                                      "September", "October", "November", "December"};
  return std::string(names[(key.month - 1) % 12]) + " " + std::to_string(key.year);
}

ai::NoteFigures note_figures(store::Store& store, store::Id budget_id,
                             const store::BudgetSettings& settings, Date today) {
  store::Budget budget;
  budget.id = budget_id;
  budget.settings = settings;
  const auto key = budget_month_containing(today, settings.month_start).key;
  const plan::Snapshot s = plan::load_snapshot(store, store, budget, today, {.from = key, .to = key});
  const plan::BudgetData data = s.data();
  const plan::HomeFigures h = plan::home_figures(data, {});

  ai::NoteFigures f;
  f.month_label = month_label(key);
  f.budgeted = h.totals.budgeted;
  f.spent = h.totals.spent;
  f.left = h.left;
  f.per_day = h.per_day;
  f.days_left = h.days_left;
  f.planned_left = h.totals.planned_left;
  f.income_received = h.totals.income_received;
  f.review_waiting = static_cast<int>(store.review_count(budget_id));

  std::set<std::optional<store::Id>> income;
  for (const store::Category& c : s.store_categories)
    if (!is_spending(c)) income.insert(c.id);
  for (const plan::CategoryLine& l : plan::month_summary(data, key).categories) {
    auto id = id_of(l.category_id);
    if (l.left >= 0 || income.count(id)) continue;
    std::string name;
    for (const store::Category& c : s.store_categories)
      if (id && c.id == *id) name = c.fields.name;
    f.over.push_back({name, -l.left});
  }
  std::stable_sort(f.over.begin(), f.over.end(),
                   [](const ai::CategoryOver& a, const ai::CategoryOver& b) { return a.over > b.over; });

  // The week gone: money out from last Monday to Sunday, transfers and income aside.
  for (const auto& t : store.transactions_between(budget_id, format_date(add_days(today, -7)),
                                                  format_date(add_days(today, -1))))
    if (t.amount < 0 && !t.transfer && !income.count(t.category_id)) f.spent_last_week -= t.amount;
  return f;
}

// The note and its change in the log; false when that note was written already.
bool record_note(store::ChangeLog& store, store::Id budget_id, const std::string& kind,
                 const std::string& period, const std::string& text, const std::string& label) {
  if (!store.record_note(budget_id, store::Note{kind, period, text, store::now_timestamp()}))
    return false;
  store::NewChange ch;
  ch.kind = ChangeKind::summary;
  ch.status = ChangeStatus::applied;
  ch.actor = Actor::ai;
  ch.target = "budget";
  ch.target_id = id_text(budget_id);
  ch.data = json{{"summary", label + text.substr(0, text.find('\n'))},
                 {"note", text},
                 {"note_kind", kind},
                 {"period", period},
                 {"by", "plain"}}
                .dump();
  store.record_change(budget_id, ch);
  return true;
}

// The budget has notes turned on and `day` is a day for one: a Monday or a budget month's end.
bool notes_due(const std::optional<store::BudgetSettings>& settings, Date day) {
  return settings && settings->summaries &&
         (ai::is_weekly_note_day(day) || ai::is_budget_month_end(day, settings->month_start));
}

}  // namespace

void run_budget_pass(store::Store& store, store::Id budget_id, const std::set<store::Id>& fresh,
                     Date today, PassCounts& counts, const std::function<void()>& checkpoint,
                     std::size_t batch) {
  const auto settings = store.ai_settings(budget_id);
  if (!settings) return;
  if (!fresh.empty()) {
    // Read again, a batch at a time: plan matching, transfers and categories are settled by now.
    const BudgetMonth month = budget_month_containing(today, settings->month_start);
    const std::vector<store::Id> ids(fresh.begin(), fresh.end());
    std::vector<store::Transaction> this_month;
    std::optional<store::Id> import_id;
    batch = std::max<std::size_t>(batch, 1);
    for (std::size_t first = 0; first < ids.size(); first += batch) {
      std::vector<store::Id> part(ids.begin() + static_cast<std::ptrdiff_t>(first),
                                  ids.begin() + static_cast<std::ptrdiff_t>(
                                                    std::min(ids.size(), first + batch)));
      store.atomically([&] {
        if (checkpoint) checkpoint();
        const auto news = store.ai_transactions(budget_id, part);
        for (const auto& t : news) {
          if (!import_id) import_id = t.import_id;
          if (auto d = parse_date(t.date); d && month.contains(*d)) this_month.push_back(t);
        }
        counts.unexpected += point_out_unexpected(store, budget_id, *settings, news);
      });
    }
    if (settings->replan && !this_month.empty())
      store.atomically([&] {
        if (checkpoint) checkpoint();
        counts.replans = replan_month(store, budget_id, *settings, this_month, today, import_id);
      });
  }
  counts.notes = write_notes(store, budget_id, today);
}

int write_notes(store::Store& store, store::Id budget_id, Date today) {
  const auto settings = store.ai_settings(budget_id);
  if (!notes_due(settings, today)) return 0;
  const bool weekly = ai::is_weekly_note_day(today);
  const bool month_end = ai::is_budget_month_end(today, settings->month_start);
  // A budget with nothing in it has nothing to say yet.
  if (!store.first_transaction_date(budget_id)) return 0;
  int written = 0;
  store.atomically([&] {
    const ai::NoteFigures f = note_figures(store, budget_id, *settings, today);
    if (weekly && record_note(store, budget_id, "weekly", format_date(today), ai::weekly_note(f),
                              "This week's note: "))
      ++written;
    const auto key = budget_month_containing(today, settings->month_start).key;
    if (month_end && record_note(store, budget_id, "month", format_month_key(key),
                                 ai::month_end_note(f), "Month-end note: "))
      ++written;
  });
  return written;
}

http::Refused approve_budget_move(store::Store& store, store::Id budget_id, const store::Change& c,
                                  store::Id user_id) {
  json data = parse_object(c.data);
  const auto key = plan::parse_month_key(data.value("month", std::string()));
  const auto settings = store.ai_settings(budget_id);
  if (!key || !settings) return conflict(no_longer_fits);
  const MonthView v = month_view(store, budget_id, *settings, *key, today_local());
  ai::Replan r = replan_from(data);

  // The same moves, provided each still fits: the categories are still there and of the right
  // sort, and no source is left with less than it still needs.
  const auto amounts = amounts_of(v);
  bool fits = !r.moves.empty();
  std::map<std::string, Pence> taken;
  for (const ai::Move& m : r.moves) {
    const store::Category* from = category_of(v, m.from);
    const store::Category* to = category_of(v, m.to);
    if (m.amount <= 0 || !from || !to || !can_cover(*from) || !is_spending(*to) ||
        to->fields.is_protected || !amounts.count(m.from) || !amounts.count(m.to))
      fits = false;
    taken[m.from] += m.amount;
  }
  for (const auto& [id, amount] : taken) {
    auto line = v.lines.find(id);
    if (line == v.lines.end() ||
        line->second.budgeted - amount < line->second.spent + line->second.planned_left)
      fits = false;
  }
  if (!fits) return conflict(no_longer_fits);

  r.before.clear();
  for (const ai::Move& m : r.moves) {
    r.before.emplace(m.from, amounts.at(m.from));
    r.before.emplace(m.to, amounts.at(m.to));
  }
  r.after = r.before;
  for (const ai::Move& m : r.moves) {
    r.after[m.from] -= m.amount;
    r.after[m.to] += m.amount;
  }
  if (auto no = move_status(store, budget_id, c, ChangeStatus::approved, user_id)) return no;
  const auto undo = apply_replan(store, budget_id, r, v);
  if (!undo) return undo.refusal();
  json approved = replan_data(r, v, true);
  store.update_change(budget_id, c.id, approved.dump(), undo->dump());
  return std::nullopt;
}

namespace {

// Takes an applied re-plan's moves back from the month's amounts as they are now; refused when
// it no longer can. `user_id` is who undid it; none when the statement it came from was undone.
http::Refused take_back(store::Store& store, store::Id budget_id, const store::Change& c,
                        std::optional<store::Id> user_id) {
  const json data = parse_object(c.data);
  const json undo = parse_object(c.undo.value_or("{}"));
  const auto key = plan::parse_month_key(data.value("month", std::string()));
  const auto settings = store.ai_settings(budget_id);
  if (!key || !settings) return conflict(cannot_undo);
  const MonthView v = month_view(store, budget_id, *settings, *key, today_local());
  const ai::Replan r = replan_from(data);
  if (r.moves.empty()) return conflict(cannot_undo);
  const auto result = ai::undo_replan(r, amounts_of(v));
  if (!result) return conflict(result.error());

  const json rows = undo.value("rows", json::object());
  for (const auto& [id, amount] : *result) {
    auto category = id_of(id);
    if (!category) return conflict(cannot_undo);
    const json row = rows.value(id, json(nullptr));
    const auto before = r.before.find(id);
    // Back to exactly what the month had: no amount of its own, or the one it had and who set it.
    if (row.is_null() && before != r.before.end() && before->second == amount) {
      store.clear_month_amount(budget_id, *category, v.key);
      continue;
    }
    std::string set_by = "ai";
    if (row.is_object() && row.value("amount", Pence{-1}) == amount)
      set_by = row.value("set_by", std::string("user")) == "ai" ? "ai" : "user";
    const auto who = set_by == "user" ? user_id : std::nullopt;
    if (!store.set_month_amount(budget_id, *category, v.key, amount, set_by, who))
      return conflict(cannot_undo);
  }
  return std::nullopt;
}

// A statement undone: the re-plans it caused go with it where they still can. What a person
// approved stays: that is theirs now.
void forget_import(store::Store& store, store::Id budget_id, store::Id import_id) {
  for (const store::Change& c :
       store.changes(budget_id, std::numeric_limits<int>::max(), ChangeKind::budget_move)) {
    if (c.import_id != import_id || (c.status != ChangeStatus::applied && c.status != ChangeStatus::proposed)) continue;
    if (c.status == ChangeStatus::applied) {
      // In a unit of its own, so a take-back that stops half-way leaves the amounts as they were.
      if (http::all_or_nothing(store, [&] { return take_back(store, budget_id, c, std::nullopt); }))
        continue;  // the amounts have moved on since: left for the user to undo or keep
    }
    withdraw(store, budget_id, c, "The statement that caused it was undone.");
  }
}

}  // namespace

void withdraw_import_budget_moves(http::Services& services, const events::ImportUndone& event) {
  forget_import(services.store, event.budget_id, event.import_id);
}

http::Refused undo_budget_move(store::Store& store, store::Id budget_id, const store::Change& c,
                               store::Id user_id) {
  if (auto no = take_back(store, budget_id, c, user_id)) return no;
  return move_status(store, budget_id, c, ChangeStatus::undone, user_id);
}

// ---- the daily check ----

DailyNotes::DailyNotes(store::Store& store, jobs::Worker& worker, std::chrono::minutes every)
    : store_(store), worker_(worker), every_(every), thread_([this] { run(); }) {}

DailyNotes::~DailyNotes() { stop(); }

void DailyNotes::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

int DailyNotes::check(store::Store& store, jobs::Worker& worker, Date day) {
  int posted = 0;
  for (store::Id id : store.ai_budget_ids()) {
    if (!notes_due(store.ai_settings(id), day)) continue;
    worker.post(id, "the day's notes", [&store, id, day] { write_notes(store, id, day); });
    ++posted;
  }
  return posted;
}

void DailyNotes::run() {
  std::optional<Date> done;
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    const Date today = today_local();
    lock.unlock();
    // Once a day and once an hour whichever instance's turn it is: the notes round, and the
    // store's upkeep (old uploads deleted, imports a stop cut off failed).
    try {
      if (done != today) {
        store_.once_per("daily notes", format_date(today), [&] { check(store_, worker_, today); });
        done = today;
      }
      store_.once_per("upkeep", store::now_timestamp().substr(0, 13), [&] { store_.housekeep(); });
    } catch (const std::exception& e) {
      // Tried again at the next look.
      std::fprintf(stderr, "ostrel-budget-service: the daily round failed: %s\n", e.what());
    }
    lock.lock();
    wake_.wait_for(lock, every_, [this] { return stopping_; });
  }
}

}  // namespace ostrel::ai
