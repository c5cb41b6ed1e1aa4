// The change log and the notes: what the AI, plan matching, rules and checks did or propose.
#include "store/sql_internal.h"

namespace ostrel::store {

using namespace detail;

namespace {

Change read_change(Query& q, const Sealer& sealer) {
  Change c;
  c.id = q.integer(0);
  c.kind = q.word<ChangeKind>(1);
  c.status = q.word<ChangeStatus>(2);
  c.actor = q.word<Actor>(3);
  if (!q.is_null(4)) c.confidence = q.real(4);
  c.at = q.text(5);
  c.target = q.text(6);
  c.target_id = q.maybe_text(7);
  c.data = open_or_throw(sealer, q.blob(8));
  c.undo = maybe_open(q, 9, sealer);
  c.import_id = q.maybe_integer(10);
  return c;
}

std::vector<Change> read_changes(Query& q, const Sealer& sealer) {
  std::vector<Change> out;
  while (q.step()) out.push_back(read_change(q, sealer));
  return out;
}

}  // namespace

Id SqlStore::record_change(Id budget_id, const NewChange& ch) {
  Lease c(*this);
  Query q(*c,
          "INSERT INTO changes (budget_id, kind, status, actor, confidence, at, target, target_id, "
          "data, undo, import_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id");
  q.integer(1, budget_id).word(2, ch.kind).word(3, ch.status).word(4, ch.actor);
  q.maybe_real(5, ch.confidence).text(6, now_timestamp()).text(7, ch.target);
  q.maybe_text(8, ch.target_id).blob(9, sealer_.seal(ch.data));
  maybe_sealed(q, 10, sealer_, ch.undo);
  q.maybe_integer(11, ch.import_id).step();
  return q.integer(0);
}

std::vector<Change> SqlStore::changes(Id budget_id, int limit,
                                         const std::optional<ChangeKind>& kind,
                                         std::int64_t offset) {
  Lease c(*this);
  if (kind) {
    Query q(*c, "SELECT id, kind, status, actor, confidence, at, target, target_id, data, undo, "
                "import_id FROM changes WHERE budget_id = ? AND kind = ? "
                "ORDER BY at DESC, id DESC LIMIT ? OFFSET ?");
    q.integer(1, budget_id).word(2, *kind).integer(3, limit).integer(4, offset);
    return read_changes(q, sealer_);
  }
  Query q(*c, "SELECT id, kind, status, actor, confidence, at, target, target_id, data, undo, "
              "import_id FROM changes WHERE budget_id = ? ORDER BY at DESC, id DESC "
              "LIMIT ? OFFSET ?");
  q.integer(1, budget_id).integer(2, limit).integer(3, offset);
  return read_changes(q, sealer_);
}

std::int64_t SqlStore::change_total(Id budget_id, const std::optional<ChangeKind>& kind) {
  Lease c(*this);
  Query q(*c, "SELECT COUNT(*) FROM changes WHERE budget_id = ?1 AND (CAST(?2 AS TEXT) IS NULL OR kind = ?2)");
  q.integer(1, budget_id).maybe_word(2, kind).step();
  return q.integer(0);
}

std::vector<Change> SqlStore::proposed_changes(Id budget_id, std::int64_t limit,
                                                  std::int64_t offset) {
  Lease c(*this);
  Query q(*c, proposed_page_sql);
  q.integer(1, budget_id).integer(2, limit_or_all(limit)).integer(3, offset);
  return read_changes(q, sealer_);
}

std::vector<Change> SqlStore::changes_for_target(Id budget_id, const std::string& target,
                                                    const std::string& target_id) {
  Lease c(*this);
  Query q(*c, changes_for_target_sql);
  q.integer(1, budget_id).text(2, target).text(3, target_id);
  return read_changes(q, sealer_);
}

Result<Change> SqlStore::change(Id budget_id, Id change_id) {
  Lease c(*this);
  Query q(*c, "SELECT id, kind, status, actor, confidence, at, target, target_id, data, undo, "
              "import_id FROM changes WHERE budget_id = ? AND id = ?");
  q.integer(1, budget_id).integer(2, change_id);
  if (!q.step()) return Failure::not_found;
  return read_change(q, sealer_);
}

bool SqlStore::set_change_status(Id budget_id, Id change_id, ChangeStatus from, ChangeStatus to,
                                    std::optional<Id> decided_by) {
  Lease c(*this);
  Query q(*c, "UPDATE changes SET status = ?, decided_by = ?, decided_at = ? "
              "WHERE budget_id = ? AND id = ? AND status = ?");
  q.word(1, to).maybe_integer(2, decided_by).text(3, now_timestamp());
  q.integer(4, budget_id).integer(5, change_id).word(6, from);
  return q.run() == 1;
}

void SqlStore::update_change(Id budget_id, Id change_id, const std::string& data,
                                const std::optional<std::string>& undo) {
  Lease c(*this);
  Query q(*c, "UPDATE changes SET data = ?, undo = ? WHERE budget_id = ? AND id = ?");
  q.blob(1, sealer_.seal(data));
  maybe_sealed(q, 2, sealer_, undo);
  q.integer(3, budget_id).integer(4, change_id).run();
}

bool SqlStore::record_note(Id budget_id, const Note& note) {
  Lease c(*this);
  Query q(*c, "INSERT INTO notes (budget_id, kind, period, text, at) "
              "VALUES (?, ?, ?, ?, ?) ON CONFLICT DO NOTHING");
  q.integer(1, budget_id).text(2, note.kind).text(3, note.period).blob(4, sealer_.seal(note.text));
  q.text(5, note.at.empty() ? now_timestamp() : note.at);
  return q.run() == 1;
}

std::optional<Note> SqlStore::latest_note(Id budget_id) {
  Lease c(*this);
  Query q(*c, "SELECT kind, period, text, at FROM notes WHERE budget_id = ? "
              "ORDER BY at DESC, id DESC LIMIT 1");
  q.integer(1, budget_id);
  if (!q.step()) return std::nullopt;
  return Note{q.text(0), q.text(1), open_or_throw(sealer_, q.blob(2)), q.text(3)};
}

}  // namespace ostrel::store
