// Statement imports: the upload, reading on the job worker, column mapping, the statement check,
// duplicates, the account's balance against the statement's, and undoing a whole import.
#include <algorithm>
#include <chrono>
#include <future>
#include <memory>

#include "events/events.h"
#include "http/input.h"
#include "http/router.h"
#include "ledger/ledger.h"
#include "ledger/routes.h"
#include "common/text.h"
#include "ledger/search.h"
#include "statements/apart.h"
#include "statements/duplicates.h"
#include "statements/json.h"
#include "statements/read.h"
#include "store/store.h"

namespace ostrel::ledger {
namespace {

using namespace ostrel::http;
using StoreImport = store::LedgerStore::Import;

constexpr std::size_t largest_upload = 20u << 20;  // 20 MB: years of any bank's statements
constexpr const char* too_large_sentence =
    "That file is larger than 20 MB, which is more than any statement needs. Export a shorter "
    "period from your bank and import that.";
constexpr const char* settled_sentence = "This import has moved on already. Reload to see where it stands.";
constexpr const char* broke_sentence =
    "Something went wrong on our side while reading this file. Please try importing it again.";

// The upload's name is a label only: its last path part, without control characters, capped.
std::string label_of(std::string name) {
  auto slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  std::string out;
  for (unsigned char ch : name)
    if (ch >= 0x20 && ch != 0x7f) out += static_cast<char>(ch);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  while (!out.empty() && out.front() == ' ') out.erase(0, 1);
  if (out.size() > 200) {
    std::size_t cut = 200;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
  }
  if (!utf8_length(out)) out = "statement";
  return out.empty() ? "statement" : out;
}

std::string kind_guess(const std::string& name) {
  auto dot = name.find_last_of('.');
  std::string ext = dot == std::string::npos ? "" : fold(name.substr(dot + 1));
  if (ext == "pdf") return "pdf";
  if (ext == "ofx" || ext == "qfx") return "ofx";
  if (ext == "qif") return "qif";
  return "csv";
}

json parsed_or(const std::optional<std::string>& text, json fallback) {
  if (!text) return fallback;
  auto j = json::parse(*text, nullptr, false);
  return j.is_discarded() ? fallback : j;
}

json import_json(const StoreImport& i) {
  json pending = parsed_or(i.pending, json::object());
  json statement = nullptr;
  if (i.statement_opening || i.statement_closing)
    statement = {{"opening", i.statement_opening ? json(*i.statement_opening) : json(nullptr)},
                 {"closing", i.statement_closing ? json(*i.statement_closing) : json(nullptr)}};
  json mapping = parsed_or(i.mapping, json::object());
  if (mapping.contains("user")) mapping.erase("user");
  return {{"id", id_text(i.id)},
          {"filename", i.filename},
          {"account_id", id_text(i.account_id)},
          {"kind", i.kind},
          {"created_at", i.created_at},
          {"status", wire_name(i.status)},
          {"message", i.message},
          {"stats", parsed_or(i.stats, json::object())},
          {"statement", statement},
          {"rows", pending.value("rows", json::array())},
          {"header", pending.value("header", json::array())},
          {"sample", pending.value("sample", json::array())},
          {"accounts", pending.value("accounts", json::array())},
          {"mapping", mapping}};
}

// ---------------------------------------------------------------------------------------------
// Reading an import (on the job worker)

enum class Step { first, mapped, accepted };

struct Job {
  Services services;
  store::Id budget = 0;
  store::Id import_id = 0;
  Step step = Step::first;
  std::optional<statements::Mapping> mapping;
  std::string account_number;  // the account chosen from a file that holds several
};

// What the request that started a job learns when it finishes in time.
struct Finish {
  std::optional<std::string> refused;  // the user's columns could not be used
};

std::vector<statements::Layout> layouts_of(store::LedgerStore& store, store::Id budget) {
  std::vector<statements::Layout> out;
  for (const auto& l : store.column_layouts(budget)) {
    auto j = json::parse(l.mapping, nullptr, false);
    if (j.is_discarded()) continue;
    if (auto m = statements::mapping_from_json(j)) out.push_back(statements::Layout{l.signature, *m});
  }
  return out;
}

store::LedgerStore::ImportState state_of(const StoreImport& i, ImportStatus status, std::string message) {
  store::LedgerStore::ImportState s;
  s.status = status;
  s.message = std::move(message);
  s.kind = i.kind;
  s.layout_signature = i.layout_signature;
  s.mapping = i.mapping;
  s.statement_opening = i.statement_opening;
  s.statement_closing = i.statement_closing;
  s.statement_date = i.statement_date;
  return s;
}


// Which rows of the statement are in the account already, against the account's transactions
// around the statement's dates.
struct Comparison {
  std::vector<store::LedgerStore::DuplicateCandidate> candidates;
  std::vector<statements::DuplicateMatch> verdicts;
  std::vector<store::Id> seen;  // the candidates' ids, to tell whether the account moved since
};

// The balances the check can use: the statement's opening, and the account's balance at the end
// of the day before the statement's first day, when the account reaches back that far.
statements::Balances balances_for(store::Store& store, store::Id budget, store::Id account_id,
                                  const statements::ReadResult& r, const std::string& first_day) {
  statements::Balances b;
  if (!r.opening || first_day.empty()) return b;
  auto account = store.account(budget, account_id);
  const std::string day_before = format_date(add_days(*parse_date(first_day), -1));
  if (!account || account->fields.opening_date > day_before) return b;
  b.opening = r.opening;
  b.held_before = store.balance_on(budget, account_id, day_before);
  return b;
}

Comparison compare(store::LedgerStore& store, store::Id budget, store::Id account_id,
                   const std::vector<statements::Row>& keyed, const std::string& from,
                   const std::string& to, const statements::Balances& balances) {
  Comparison out;
  if (keyed.empty()) return out;
  out.candidates = store.duplicate_candidates(budget, account_id, from, to);
  std::vector<statements::Existing> existing;
  existing.reserve(out.candidates.size());
  for (const auto& c : out.candidates) {
    existing.push_back({*parse_date(c.date), c.amount, c.payee, c.description, c.bank_key});
    out.seen.push_back(c.id);
  }
  out.verdicts = statements::find_duplicates(existing, keyed, balances);
  return out;
}

std::vector<store::Id> candidate_ids(store::LedgerStore& store, store::Id budget, store::Id account_id,
                                     const std::string& from, const std::string& to) {
  store::LedgerStore::TransactionFilter f;
  f.account_id = account_id;
  f.from = from;
  f.to = to;
  std::vector<store::Id> ids;
  for (const auto& k : store.transaction_keys(budget, f)) ids.push_back(k.id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// The account's start when a statement with an opening balance comes in.
//
// An account's balance is its opening balance plus every transaction's amount; the opening
// balance is what the account held at the start of its opening date. A statement's own balances
// say what the account held then, so a statement that begins before the account's opening date
// (the account's first statement, or an older one imported after newer ones) moves the start
// back: the opening balance becomes the statement's opening, less whatever the account already
// holds dated before the statement's first day, and the opening date becomes the earlier of that
// day and the account's first transaction. A statement that begins on or after the opening date
// moves nothing: its closing balance is checked against the account's balance on its last day.
// Undoing the import that moved the start puts the start back as it was.
std::optional<std::string> move_start_back(store::LedgerStore& store, store::Id budget,
                                           const store::Account& account,
                                           const statements::ReadResult& r,
                                           const std::string& from, json& stats) {
  if (!r.opening || r.rows.empty()) return std::nullopt;
  const bool empty = !store.account_has_transactions(budget, account.id);
  if (!empty && from >= account.fields.opening_date) return std::nullopt;
  const Pence before = empty ? 0 : store.account_sum_before(budget, account.id, from);
  std::string date = from;
  if (auto first = store.account_first_date(budget, account.id); first && *first < date) date = *first;
  auto saved = json{{"opening_pence", account.fields.opening_pence},
                    {"opening_date", account.fields.opening_date}}.dump();
  store.set_account_start(budget, account.id, *r.opening - before, date);
  stats["started_account"] = date;
  return saved;
}

std::string possible_reason(statements::Evidence why) {
  switch (why) {
    case statements::Evidence::repeated:
      return "This statement has this payment more times on that day than the account does: it "
             "may be one more, or a copy.";
    case statements::Evidence::nearby:
      return "A similar payment of the same amount is already in this account a few days apart.";
    default:
      return "The same amount on the same day is already in this account, worded differently.";
  }
}

// Adds the rows that are not in the account yet, all at once, and settles the import as done.
// The reading and comparing happen before the write, which stays brief.
std::vector<store::Id> add_rows(const Job& job, const StoreImport& imp,
                                const statements::ReadResult& r, json mapping_record) {
  auto& store = job.services.store;
  const auto account_id = imp.account_id;
  std::string from, to;
  for (const auto& row : r.rows) {
    auto d = format_date(row.date);
    if (from.empty() || d < from) from = d;
    if (to.empty() || d > to) to = d;
  }
  std::string window_from, window_to;
  if (!from.empty()) {
    window_from = format_date(add_days(*parse_date(from), -4));
    window_to = format_date(add_days(*parse_date(to), 4));
  }
  std::vector<statements::Row> keyed = r.rows;
  for (auto& row : keyed)
    if (!row.bank_id.empty()) row.bank_id = store.bank_key(account_id, row.bank_id);
  Comparison cmp = compare(store, job.budget, account_id, keyed, window_from, window_to,
                           balances_for(store, job.budget, account_id, r, from));
  std::sort(cmp.seen.begin(), cmp.seen.end());

  std::vector<store::Id> ids;
  store.atomically([&] {
    auto account = store.account(job.budget, account_id);
    if (!account) throw std::runtime_error("the import's account is gone");
    // Something came into the account between the comparing and now: compare again.
    if (!r.rows.empty() &&
        candidate_ids(store, job.budget, account_id, window_from, window_to) != cmp.seen)
      cmp = compare(store, job.budget, account_id, keyed, window_from, window_to,
                    balances_for(store, job.budget, account_id, r, from));
    const auto& candidates = cmp.candidates;
    const auto& verdicts = cmp.verdicts;

    json stats = json::object();
    std::optional<std::string> account_start =
        move_start_back(store, job.budget, *account, r, from, stats);

    std::vector<store::LedgerStore::ImportedRow> adds;
    std::vector<int> possible_of;  // for each added row: the candidate it may repeat, or -1
    std::vector<statements::Evidence> possible_why;
    int duplicates = 0, possible = 0;
    std::vector<store::Id> claimed;  // held rows this statement holds too
    for (std::size_t i = 0; i < r.rows.size(); ++i) {
      const auto& row = r.rows[i];
      if (verdicts[i].verdict == statements::Verdict::duplicate) {
        ++duplicates;
        claimed.push_back(candidates[static_cast<std::size_t>(verdicts[i].existing)].id);
        continue;
      }
      store::LedgerStore::ImportedRow add;
      auto& t = add.transaction;
      t.account_id = account_id;
      t.date = format_date(row.date);
      t.amount = row.amount;
      t.payee = row.payee;
      t.description = row.description;
      t.source = "import";
      t.import_id = imp.id;
      t.import_row = static_cast<std::int64_t>(i);
      t.statement_balance = row.balance;
      t.created_by = imp.created_by;
      add.bank_id = row.bank_id;
      if (verdicts[i].verdict == statements::Verdict::possible) {
        t.review = ReviewReason::duplicate;
        ++possible;
        possible_of.push_back(verdicts[i].existing);
      } else {
        possible_of.push_back(-1);
      }
      possible_why.push_back(verdicts[i].evidence);
      adds.push_back(std::move(add));
    }
    ids = store.add_imported(job.budget, adds);
    store.claim_transactions(job.budget, imp.id, claimed);

    for (std::size_t i = 0; i < adds.size(); ++i) {
      if (possible_of[i] < 0) continue;
      const auto& other = candidates[static_cast<std::size_t>(possible_of[i])];
      const auto& t = adds[i].transaction;
      store::NewChange ch;
      ch.kind = ChangeKind::duplicate;
      ch.status = ChangeStatus::proposed;
      ch.actor = Actor::check;
      ch.target = "transaction";
      ch.target_id = id_text(ids[i]);
      ch.import_id = imp.id;
      std::string what = t.payee.empty() ? t.description : t.payee;
      ch.data = json{{"summary", "Possibly already in your budget: " + what + ", " +
                                     money_text(t.amount) + " on " + t.date + "."},
                     {"reason", possible_reason(possible_why[i])},
                     {"other", id_text(other.id)}}
                    .dump();
      store.record_change(job.budget, ch);
    }

    auto check = statements::statement_check(r);
    stats["rows"] = r.rows.size();
    stats["added"] = ids.size();
    stats["duplicates"] = duplicates;
    stats["possible"] = possible;
    if (!from.empty()) {
      stats["from"] = from;
      stats["to"] = to;
    }
    stats["check"] = {{"ok", check.ok}, {"message", check.message}};
    if (r.closing && r.closing_date) {
      auto date = format_date(*r.closing_date);
      Pence ours = store.balance_on(job.budget, account_id, date);
      Pence difference = *r.closing - ours;
      stats["account"] = {{"ok", difference == 0}, {"statement", *r.closing}, {"date", date},
                          {"ours", ours}, {"difference", difference}};
      if (difference != 0) {
        store::NewChange ch;
        ch.kind = ChangeKind::verify;
        ch.status = ChangeStatus::proposed;
        ch.actor = Actor::check;
        ch.target = "account";
        ch.target_id = id_text(account_id);
        ch.import_id = imp.id;
        ch.data = json{{"summary", "The statement says " + account->fields.name + " held " +
                                       money_text(*r.closing) + " on " + date +
                                       "; Ostrel Budget says " + money_text(ours) + "."},
                       {"reason", money_text(difference) + " is unaccounted for: a transaction "
                                  "may be missing, or the account's starting balance is off."},
                       {"statement", *r.closing},
                       {"ours", ours},
                       {"date", date},
                       {"difference", difference}}
                      .dump();
        store.record_change(job.budget, ch);
      }
    }

    auto s = state_of(imp, ImportStatus::done, "");
    s.kind = statements::kind_key(r.kind);
    s.layout_signature = r.signature.empty() ? std::nullopt : std::optional(r.signature);
    s.mapping = mapping_record.dump();
    s.stats = stats.dump();
    s.statement_opening = r.opening;
    s.statement_closing = r.closing;
    if (r.closing_date) s.statement_date = format_date(*r.closing_date);
    s.account_start = account_start;
    s.finished = true;
    store.set_import_state(job.budget, imp.id, s);
  });
  return ids;
}

Finish run(const Job& job) {
  auto& store = job.services.store;
  auto found = store.import(job.budget, job.import_id);
  if (!found) return {};
  const StoreImport imp = *found;
  auto file = store.import_file(job.budget, job.import_id);
  if (!file) {
    store.set_import_state(job.budget, imp.id,
                           state_of(imp, ImportStatus::failed, "The file of this import is no longer kept."));
    return {};
  }
  auto account = store.account(job.budget, imp.account_id);
  statements::ReadOptions options;
  options.mapping = job.mapping;
  options.layouts = layouts_of(store, job.budget);
  options.credit_card = account && account->fields.kind == "credit";
  options.account_number = job.account_number;
  // Read in a child process with limits: a file that crashes or hangs a reader fails alone.
  auto r = statements::read_statement_apart(*file, imp.filename, options);

  if (r.mapping_refused) {
    // Back to the form, which shows why: never the "Reading with your columns…" of the attempt.
    store.claim_import(job.budget, imp.id, ImportStatus::reading, ImportStatus::mapping, r.message);
    return {r.message};
  }
  auto kind = statements::kind_key(r.kind);
  json mapping_record = parsed_or(imp.mapping, json::object());
  if (job.mapping) mapping_record["user"] = statements::mapping_to_json(*job.mapping);
  if (r.used) mapping_record["used"] = statements::mapping_to_json(*r.used);

  auto stop = [&](ImportStatus status, json pending) {
    auto s = state_of(imp, status, r.message);
    s.kind = kind;
    s.layout_signature = r.signature.empty() ? std::nullopt : std::optional(r.signature);
    s.mapping = mapping_record.dump();
    s.pending = pending.dump();
    s.statement_opening = r.opening;
    s.statement_closing = r.closing;
    if (r.closing_date) s.statement_date = format_date(*r.closing_date);
    store.set_import_state(job.budget, imp.id, s);
  };

  switch (r.outcome) {
    case statements::Outcome::failed: {
      auto s = state_of(imp, ImportStatus::failed, r.message);
      s.kind = kind;
      // A file of several accounts lists them, so one can be chosen.
      if (!r.accounts.empty()) {
        json accounts = json::array();
        for (const auto& a : r.accounts) accounts.push_back({{"number", a.number}, {"rows", a.rows}});
        s.pending = json{{"accounts", std::move(accounts)}}.dump();
      }
      s.finished = true;
      store.set_import_state(job.budget, imp.id, s);
      return {};
    }
    case statements::Outcome::mapping: {
      if (r.suggestion) {
        auto suggestion = statements::suggestion_to_json(*r.suggestion);
        for (auto& [key, value] : suggestion.items()) mapping_record[key] = value;
      }
      stop(ImportStatus::mapping, {{"header", r.header}, {"sample", r.sample}});
      return {};
    }
    case statements::Outcome::check:
      if (job.step != Step::accepted) {
        json rows = json::array();
        for (const auto& row : r.rows) rows.push_back(statements::row_to_json(row));
        json pending = {{"rows", std::move(rows)}};
        // A CSV keeps its headings and sample, so its columns can be chosen again from here.
        if (!r.header.empty()) {
          pending["header"] = r.header;
          pending["sample"] = r.sample;
        }
        stop(ImportStatus::check, std::move(pending));
        return {};
      }
      break;
    case statements::Outcome::rows:
      break;
  }

  auto ids = add_rows(job, imp, r, mapping_record);
  // The columns the user confirmed read this bank's next file by themselves, once they have
  // added rows: a layout that added nothing has shown nothing about the file.
  if (job.mapping && r.used && !r.signature.empty() && !ids.empty())
    store.remember_layout(job.budget, r.signature, statements::mapping_to_json(*r.used).dump(),
                          imp.account_id);
  if (!ids.empty()) {
    Services services = job.services;
    events::publish(services, events::TransactionsAdded{job.budget, ids, imp.id, imp.created_by});
  }
  return {};
}

// Runs the job on the worker and waits a while for it: a small file is read, checked and added
// before the request answers; a large one (or a busy worker) answers `reading` and carries on.
std::optional<Finish> run_on_worker(Job job, std::chrono::milliseconds wait) {
  auto done = std::make_shared<std::promise<Finish>>();
  auto finished = done->get_future();
  job.services.jobs.post(job.budget, "reading a statement", [job, done] {
    Finish f;
    try {
      f = run(job);
    } catch (...) {
      // Nothing half-added (the adding is atomic); the import says what happened.
      try {
        if (auto imp = job.services.store.import(job.budget, job.import_id))
          job.services.store.set_import_state(job.budget, job.import_id,
                                              state_of(*imp, ImportStatus::failed, broke_sentence));
      } catch (...) {
      }
      done->set_value(f);
      throw;
    }
    done->set_value(f);
  }, jobs::Worker::Lane::reading);
  if (finished.wait_for(wait) != std::future_status::ready) return std::nullopt;
  return finished.get();
}

std::chrono::milliseconds wait_for_size(std::size_t bytes) {
  return bytes <= (4u << 20) ? std::chrono::milliseconds(10000) : std::chrono::milliseconds(2000);
}

// The import the address names, or why there is none to answer about.
http::Answer<StoreImport> addressed_import(Context& ctx) {
  auto id = ctx.id_param("import");
  auto imp = id ? ctx.ledger().import(ctx.budget_id(), *id) : store::Failure::not_found;
  if (!imp) return Refusal{Fault::not_found, "There's no such import."};
  return *imp;
}

Reply record_reply(Context& ctx, store::Id id) {
  auto imp = ctx.ledger().import(ctx.budget_id(), id);
  if (!imp) return refusal(imp.failure(), "import");
  return Reply::ok(import_json(*imp));
}

// Reads an import that waited on its user once more: it moves from `from` to reading (with the
// message the client shows meanwhile) and the worker takes `job`; refused when someone moved it
// first. The answer is the import as it then stands.
Reply read_again(Context& ctx, ImportStatus from, const char* message, const Job& job) {
  if (!ctx.ledger().claim_import(ctx.budget_id(), job.import_id, from, ImportStatus::reading, message))
    return Reply::refuse(Fault::conflict, settled_sentence);
  auto finish = run_on_worker(job, std::chrono::milliseconds(10000));
  // Columns the user just chose that read no row are refused with the reason, as the form shows it.
  if (job.step == Step::mapped && finish && finish->refused)
    return Reply::refuse(Fault::unprocessable, *finish->refused);
  return record_reply(ctx, job.import_id);
}

// ---------------------------------------------------------------------------------------------
// Endpoints

Reply upload(Context& ctx) {
  if (ctx.raw_body().size() > largest_upload) return Reply::refuse(Fault::too_large, too_large_sentence);
  auto account_text = ctx.query("account");
  if (!account_text || account_text->empty())
    return Reply::refuse(Fault::bad_request, "Choose the account the statement is for.");
  auto account_id = id_from_text(*account_text);
  auto& budgets_store = ctx.budgets();
  auto& ledger_store = ctx.ledger();
  if (!account_id || !budgets_store.account(ctx.budget_id(), *account_id))
    return refusal(store::Failure::not_found, "account");
  if (ctx.raw_body().empty())
    return Reply::refuse(Fault::unprocessable, "That file is empty. Choose the statement file again.");

  store::LedgerStore::NewImport in;
  in.account_id = *account_id;
  in.filename = label_of(ctx.query("name").value_or(""));
  in.kind = kind_guess(in.filename);
  in.file = ctx.raw_body();
  in.created_by = ctx.user().id;
  auto id = ledger_store.create_import(ctx.budget_id(), in);
  run_on_worker(Job{ctx.services(), ctx.budget_id(), id,
                    Step::first, std::nullopt, {}},
                wait_for_size(in.file.size()));
  return record_reply(ctx, id);
}

Reply list(Context& ctx) {
  json out = json::array();
  for (const auto& i : ctx.ledger().imports(ctx.budget_id())) {
    auto j = import_json(i);
    // The list needs no rows or previews.
    j.erase("rows");
    j.erase("header");
    j.erase("sample");
    out.push_back(std::move(j));
  }
  return Reply::ok({{"imports", std::move(out)}});
}

Reply one(Context& ctx) {
  auto imp = addressed_import(ctx);
  if (!imp) return Reply::refuse(imp.refusal());
  return Reply::ok({{"import", import_json(*imp)}});
}

Reply map_columns(Context& ctx) {
  auto imp = addressed_import(ctx);
  if (!imp) return Reply::refuse(imp.refusal());
  if (imp->status != ImportStatus::mapping)
    return Reply::refuse(Fault::conflict, "This import isn't waiting for its columns.");
  const auto& body = ctx.body();
  if (!body.contains("mapping") || !body["mapping"].is_object())
    return Reply::refuse(Fault::bad_request, "Send the column choices.");
  auto read = statements::mapping_from_json(body["mapping"]);
  if (!read) return Reply::refuse(Fault::unprocessable, read.error());
  const statements::Mapping mapping = *read;
  auto header = parsed_or(imp->pending, json::object()).value("header", json::array());
  if (auto problem = statements::validate_mapping(mapping, static_cast<int>(header.size())))
    return Reply::refuse(Fault::unprocessable, *problem);
  return read_again(ctx, ImportStatus::mapping, "Reading with your columns…",
                    Job{ctx.services(), ctx.budget_id(), imp->id, Step::mapped, mapping, {}});
}

Reply accept(Context& ctx) {
  auto imp = addressed_import(ctx);
  if (!imp) return Reply::refuse(imp.refusal());
  if (imp->status != ImportStatus::check)
    return Reply::refuse(Fault::conflict, "This import isn't waiting for a look.");
  // The user's own columns, when the file needed them, read it again the same way.
  std::optional<statements::Mapping> mapping;
  auto record = parsed_or(imp->mapping, json::object());
  if (record.contains("user")) {
    if (auto read = statements::mapping_from_json(record["user"])) mapping = *read;
  }
  return read_again(ctx, ImportStatus::check, "Adding the rows…",
                    Job{ctx.services(), ctx.budget_id(), imp->id, Step::accepted, mapping, {}});
}

// One account of a file that holds several: the import reads again, taking that account only.
Reply choose_account(Context& ctx) {
  auto imp = addressed_import(ctx);
  if (!imp) return Reply::refuse(imp.refusal());
  const auto& body = ctx.body();
  if (!body.contains("number") || !body["number"].is_string())
    return Reply::refuse(Fault::bad_request, "Say which of the file's accounts to import.");
  auto number = body["number"].get<std::string>();
  auto listed = parsed_or(imp->pending, json::object()).value("accounts", json::array());
  bool known = std::any_of(listed.begin(), listed.end(),
                           [&](const json& a) { return a.value("number", "") == number; });
  if (imp->status != ImportStatus::failed || listed.empty())
    return Reply::refuse(Fault::conflict, "This import isn't waiting for an account to be chosen.");
  if (!known) return Reply::refuse(Fault::unprocessable, "That account isn't one of the file's accounts.");
  return read_again(ctx, ImportStatus::failed, "Reading the account you chose…",
                    Job{ctx.services(), ctx.budget_id(), imp->id, Step::first, std::nullopt, number});
}

// A CSV waiting for a look goes back to its columns: the ones it was read with are offered again.
Reply choose_columns(Context& ctx) {
  auto imp = addressed_import(ctx);
  if (!imp) return Reply::refuse(imp.refusal());
  const store::Id id = imp->id;
  auto& store = ctx.ledger();
  if (imp->status != ImportStatus::check)
    return Reply::refuse(Fault::conflict, "This import isn't waiting for a look.");
  auto pending = parsed_or(imp->pending, json::object());
  auto header = pending.value("header", json::array());
  if (imp->kind != "csv" || header.empty())
    return Reply::refuse(Fault::unprocessable, "Only a CSV file has columns to choose.");
  auto record = parsed_or(imp->mapping, json::object());
  if (record.contains("user")) record["suggested"] = record["user"];
  else if (record.contains("used")) record["suggested"] = record["used"];
  record["by"] = "ai";
  record["confidence"] = 0.5;
  constexpr const char* again = "Choose the columns again, checking them against the sample.";
  bool moved = false;
  store.atomically([&] {
    moved = store.claim_import(ctx.budget_id(), id, ImportStatus::check, ImportStatus::mapping, again);
    if (!moved) return;
    auto s = state_of(*imp, ImportStatus::mapping, again);
    s.mapping = record.dump();
    s.pending = json{{"header", header}, {"sample", pending.value("sample", json::array())}}.dump();
    store.set_import_state(ctx.budget_id(), id, s);
  });
  if (!moved) return Reply::refuse(Fault::conflict, settled_sentence);
  return record_reply(ctx, id);
}

Reply discard(Context& ctx) {
  auto imp = addressed_import(ctx);
  if (!imp) return Reply::refuse(imp.refusal());
  const store::Id id = imp->id;
  auto& store = ctx.ledger();
  if (!ctx.can_manage() && imp->created_by != ctx.user().id)
    return Reply::refuse(Fault::forbidden,
                         "Only the person who imported it, or this budget's owners and admins, "
                         "can throw this import away.");
  bool thrown = false;
  store.atomically([&] {
    thrown = store.claim_import(ctx.budget_id(), id, ImportStatus::mapping, ImportStatus::discarded, "Thrown away; nothing was added.") ||
             store.claim_import(ctx.budget_id(), id, ImportStatus::check, ImportStatus::discarded, "Thrown away; nothing was added.");
    if (thrown) store.purge_import(ctx.budget_id(), id);
  });
  if (!thrown)
    return Reply::refuse(Fault::conflict, imp->status == ImportStatus::discarded
                                              ? "This import was thrown away already."
                                              : "Only an import waiting for its columns or for a "
                                                "look can be thrown away.");
  return record_reply(ctx, id);
}

Reply undo(Context& ctx) {
  auto imp = addressed_import(ctx);
  if (!imp) return Reply::refuse(imp.refusal());
  const store::Id id = imp->id;
  auto& store = ctx.store();
  if (!ctx.can_manage() && imp->created_by != ctx.user().id)
    return Reply::refuse(Fault::forbidden,
                         "Only the person who imported it, or this budget's owners and admins, "
                         "can undo this import.");
  store::LedgerStore::ImportRemoval removal;
  bool undone = false;
  store.atomically([&] {
    undone = store.claim_import(ctx.budget_id(), id, ImportStatus::done, ImportStatus::undone,
                                "Undone; its transactions were removed.");
    if (!undone) return;
    events::publish(ctx.services(), events::ImportUndone{ctx.budget_id(), id});
    removal = store.remove_import_transactions(ctx.budget_id(), id);
    withdraw_unanswerable(store, store, ctx.budget_id());
    auto start = parsed_or(imp->account_start, nullptr);
    if (start.is_object() && start["opening_pence"].is_number_integer() &&
        start["opening_date"].is_string()) {
      // Rows a later statement also holds stay, and so does the start this import gave them:
      // the later import now puts it back when it is undone in turn.
      auto heir = removal.heir ? store.import(ctx.budget_id(), *removal.heir)
                               : store::Result<StoreImport>(store::Failure::not_found);
      if (heir && !heir->account_start)
        store.set_import_account_start(ctx.budget_id(), heir->id, imp->account_start);
      else if (!heir)
        store.set_account_start(ctx.budget_id(), imp->account_id,
                                start["opening_pence"].get<Pence>(),
                                start["opening_date"].get<std::string>());
    }
    store.purge_import(ctx.budget_id(), id);
  });
  if (!undone)
    return Reply::refuse(Fault::conflict, imp->status == ImportStatus::undone
                                              ? "This import was undone already."
                                              : "Only an import that was added can be undone.");
  search_cache().forget_budget(ctx.budget_id());
  return Reply::ok({{"removed", removal.removed}, {"kept", removal.kept}});
}

// Bodies over the statement limit still reach the handler, which refuses them with a sentence
// about statements; the route's own cap sits a little higher.
constexpr std::size_t route_limit = largest_upload + (4u << 20);

}  // namespace

void register_import_routes(Router& r) {
  r.budget("POST", "/imports", Access::member, upload, {.max_body = route_limit, .json = false});
  r.budget("GET", "/imports", Access::member, list);
  r.budget("GET", "/imports/{import}", Access::member, one);
  r.budget("POST", "/imports/{import}/mapping", Access::member, map_columns);
  r.budget("POST", "/imports/{import}/accept", Access::member, accept);
  r.budget("POST", "/imports/{import}/columns", Access::member, choose_columns);
  r.budget("POST", "/imports/{import}/account", Access::member, choose_account);
  r.budget("POST", "/imports/{import}/discard", Access::member, discard);
  r.budget("POST", "/imports/{import}/undo", Access::member, undo);
}
}  // namespace ostrel::ledger
