// The built-in sign-in's storage: password logins, provider sign-ins, single-use codes,
// invitations and the household people's log.
#include "store/sql_internal.h"

namespace ostrel::store {

using namespace detail;

namespace {

std::optional<Login> read_login(Query& q) {
  if (!q.step()) return std::nullopt;
  return Login{q.integer(0), q.text(1), q.text(2), q.text(3), q.text(4)};
}

Invitation read_invitation(Query& q) {
  Invitation i;
  i.id = q.integer(0);
  i.budget_id = q.integer(1);
  i.budget_name = q.text(2);
  i.role = role_from_name(q.text(3)).value_or(Role::member);
  i.made_at = q.text(4);
  i.expires_at = q.text(5);
  i.used_at = q.maybe_text(6);
  return i;
}

}  // namespace

std::optional<Login> SqlStore::create_login(const std::string& sub, const std::string& email,
                                               const std::string& name,
                                               const std::string& password_hash) {
  std::optional<Login> out;
  atomically([&] {
    Lease c(*this);
    {
      Query taken(*c, "SELECT 1 FROM logins WHERE email = ?");
      taken.text(1, email);
      if (taken.step()) return;
    }
    User user = upsert_user("local|" + sub, email, name);
    auto now = now_timestamp();
    Query q(*c, "INSERT INTO logins (user_id, sub, email, password_hash, created_at, changed_at) "
                "VALUES (?, ?, ?, ?, ?, ?)");
    q.integer(1, user.id).text(2, sub).text(3, email).text(4, password_hash).text(5, now);
    q.text(6, now).run();
    ensure_personal_budget(user);
    out = Login{user.id, sub, email, name, password_hash};
  });
  return out;
}

bool SqlStore::any_login() {
  Lease c(*this);
  Query q(*c, "SELECT 1 FROM logins LIMIT 1");
  return q.step();
}

std::optional<Login> SqlStore::login_by_email(const std::string& email) {
  Lease c(*this);
  Query q(*c, "SELECT l.user_id, l.sub, l.email, u.name, l.password_hash FROM logins l "
              "JOIN users u ON u.id = l.user_id WHERE l.email = ?");
  q.text(1, email);
  return read_login(q);
}

std::optional<Login> SqlStore::login_by_sub(const std::string& sub) {
  Lease c(*this);
  Query q(*c, "SELECT l.user_id, l.sub, l.email, u.name, l.password_hash FROM logins l "
              "JOIN users u ON u.id = l.user_id WHERE l.sub = ?");
  q.text(1, sub);
  return read_login(q);
}

std::optional<Login> SqlStore::login_of(Id user_id) {
  Lease c(*this);
  Query q(*c, "SELECT l.user_id, l.sub, l.email, u.name, l.password_hash FROM logins l "
              "JOIN users u ON u.id = l.user_id WHERE l.user_id = ?");
  q.integer(1, user_id);
  return read_login(q);
}

void SqlStore::set_password(Id user_id, const std::string& password_hash) {
  Lease c(*this);
  Query q(*c, "UPDATE logins SET password_hash = ?, changed_at = ? WHERE user_id = ?");
  q.text(1, password_hash).text(2, now_timestamp()).integer(3, user_id).run();
}

Id SqlStore::create_id_session(Id user_id, const std::string& token_hash,
                                  const std::string& expires_at) {
  Lease c(*this);
  Query q(*c, "INSERT INTO id_sessions (user_id, token_hash, created_at, expires_at) "
              "VALUES (?, ?, ?, ?) RETURNING id");
  q.integer(1, user_id).blob(2, token_hash).text(3, now_timestamp()).text(4, expires_at).step();
  return q.integer(0);
}

std::optional<std::pair<Id, User>> SqlStore::find_id_session(const std::string& token_hash) {
  Lease c(*this);
  Query q(*c, "SELECT s.id, u.id, u.subject, u.email, u.name FROM id_sessions s "
              "JOIN users u ON u.id = s.user_id WHERE s.token_hash = ? AND s.expires_at > ?");
  q.blob(1, token_hash).text(2, now_timestamp());
  if (!q.step()) return std::nullopt;
  return std::pair{q.integer(0), User{q.integer(1), q.text(2), q.text(3), q.text(4)}};
}

void SqlStore::delete_id_session(Id id_session_id) {
  atomically([&] {
    Lease c(*this);
    Query app(*c, "DELETE FROM sessions WHERE id IN "
                  "(SELECT session_id FROM session_origins WHERE id_session_id = ?)");
    app.integer(1, id_session_id).run();
    Query q(*c, "DELETE FROM id_sessions WHERE id = ?");
    q.integer(1, id_session_id).run();
  });
}

void SqlStore::link_session(Id session_id, Id id_session_id) {
  Lease c(*this);
  Query q(*c, "INSERT INTO session_origins (session_id, id_session_id) VALUES (?, ?) "
              "ON CONFLICT (session_id) DO UPDATE SET id_session_id = excluded.id_session_id");
  q.integer(1, session_id).integer(2, id_session_id).run();
}

void SqlStore::end_origin_of(Id session_id) {
  std::optional<Id> origin;
  {
    Lease c(*this);
    Query q(*c, "SELECT id_session_id FROM session_origins WHERE session_id = ?");
    q.integer(1, session_id);
    if (q.step()) origin = q.integer(0);
  }
  if (origin) delete_id_session(*origin);
}

void SqlStore::end_other_sessions(Id user_id, std::optional<Id> keep_id_session) {
  atomically([&] {
    Lease c(*this);
    Query app(*c, "DELETE FROM sessions WHERE user_id = ? AND id NOT IN "
                  "(SELECT session_id FROM session_origins WHERE id_session_id IS NOT DISTINCT FROM "
                  "CAST(? AS BIGINT))");
    app.integer(1, user_id).maybe_integer(2, keep_id_session).run();
    Query id(*c, "DELETE FROM id_sessions WHERE user_id = ? AND id IS DISTINCT FROM CAST(? AS BIGINT)");
    id.integer(1, user_id).maybe_integer(2, keep_id_session).run();
  });
}

void SqlStore::add_auth_code(const std::string& code_hash, const AuthCode& code,
                                const std::string& expires_at) {
  Lease c(*this);
  Query q(*c, "INSERT INTO auth_codes (code_hash, user_id, id_session_id, client_id, redirect_uri, "
              "challenge, nonce, expires_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
  q.blob(1, code_hash).integer(2, code.user_id).maybe_integer(3, code.id_session_id);
  q.text(4, code.client_id).text(5, code.redirect_uri).text(6, code.challenge);
  q.maybe_text(7, code.nonce).text(8, expires_at).run();
}

std::optional<AuthCode> SqlStore::take_auth_code(const std::string& code_hash) {
  std::optional<AuthCode> out;
  atomically([&] {
    Lease c(*this);
    Query q(*c, "DELETE FROM auth_codes WHERE code_hash = ? RETURNING user_id, id_session_id, "
                "client_id, redirect_uri, challenge, nonce, expires_at");
    q.blob(1, code_hash);
    if (!q.step()) return;
    if (q.text(6) <= now_timestamp()) return;
    out = AuthCode{q.integer(0), q.maybe_integer(1), q.text(2), q.text(3), q.text(4),
                   q.maybe_text(5)};
  });
  return out;
}

void SqlStore::add_reset_code(const std::string& code_hash, Id user_id,
                                 const std::string& expires_at) {
  Lease c(*this);
  Query q(*c, "INSERT INTO reset_codes (code_hash, user_id, expires_at) VALUES (?, ?, ?)");
  q.blob(1, code_hash).integer(2, user_id).text(3, expires_at).run();
}

std::optional<Id> SqlStore::take_reset_code(const std::string& code_hash) {
  std::optional<Id> out;
  atomically([&] {
    Lease c(*this);
    Query q(*c, "DELETE FROM reset_codes WHERE code_hash = ? RETURNING user_id, expires_at");
    q.blob(1, code_hash);
    if (!q.step()) return;
    if (q.text(1) <= now_timestamp()) return;
    out = q.integer(0);
  });
  return out;
}

Id SqlStore::add_invitation(Id budget_id, const std::string& code_hash, Role role, Id made_by,
                               const std::string& expires_at) {
  Lease c(*this);
  Query q(*c, "INSERT INTO invitations (budget_id, code_hash, role, made_by, made_at, expires_at) "
              "VALUES (?, ?, ?, ?, ?, ?) RETURNING id");
  q.integer(1, budget_id).blob(2, code_hash).text(3, role_name(role)).integer(4, made_by);
  q.text(5, now_timestamp()).text(6, expires_at).step();
  return q.integer(0);
}

std::vector<Invitation> SqlStore::open_invitations(Id budget_id) {
  Lease c(*this);
  Query q(*c, "SELECT i.id, i.budget_id, b.name, i.role, i.made_at, i.expires_at, i.used_at "
              "FROM invitations i JOIN budgets b ON b.id = i.budget_id "
              "WHERE i.budget_id = ? AND i.used_at IS NULL AND i.expires_at > ? ORDER BY i.id");
  q.integer(1, budget_id).text(2, now_timestamp());
  std::vector<Invitation> out;
  while (q.step()) out.push_back(read_invitation(q));
  return out;
}

std::optional<Invitation> SqlStore::invitation_by_code(const std::string& code_hash) {
  Lease c(*this);
  Query q(*c, "SELECT i.id, i.budget_id, b.name, i.role, i.made_at, i.expires_at, i.used_at "
              "FROM invitations i JOIN budgets b ON b.id = i.budget_id WHERE i.code_hash = ?");
  q.blob(1, code_hash);
  if (!q.step()) return std::nullopt;
  return read_invitation(q);
}

bool SqlStore::accept_invitation(Id invitation_id, Id user_id) {
  bool done = false;
  atomically([&] {
    Lease c(*this);
    auto now = now_timestamp();
    Query q(*c, "UPDATE invitations SET used_at = ?, used_by = ? "
                "WHERE id = ? AND used_at IS NULL AND expires_at > ? RETURNING budget_id, role");
    q.text(1, now).integer(2, user_id).integer(3, invitation_id).text(4, now);
    if (!q.step()) return;
    Id budget_id = q.integer(0);
    std::string role = q.text(1);
    Query m(*c, "INSERT INTO members (budget_id, user_id, role, joined_at) VALUES (?, ?, ?, ?) "
                "ON CONFLICT (budget_id, user_id) DO NOTHING");
    m.integer(1, budget_id).integer(2, user_id).text(3, role).text(4, now).run();
    done = true;
  });
  return done;
}

bool SqlStore::withdraw_invitation(Id budget_id, Id invitation_id) {
  Lease c(*this);
  Query q(*c, "DELETE FROM invitations WHERE id = ? AND budget_id = ? AND used_at IS NULL");
  return q.integer(1, invitation_id).integer(2, budget_id).run() > 0;
}

bool SqlStore::set_role(Id budget_id, Id user_id, Role role) {
  Lease c(*this);
  Query q(*c, "UPDATE members SET role = ? WHERE budget_id = ? AND user_id = ?");
  return q.text(1, role_name(role)).integer(2, budget_id).integer(3, user_id).run() > 0;
}

bool SqlStore::remove_member(Id budget_id, Id user_id) {
  Lease c(*this);
  Query q(*c, "DELETE FROM members WHERE budget_id = ? AND user_id = ?");
  return q.integer(1, budget_id).integer(2, user_id).run() > 0;
}

int SqlStore::owner_count(Id budget_id) {
  Lease c(*this);
  Query q(*c, "SELECT COUNT(*) FROM members WHERE budget_id = ? AND role = 'owner'");
  q.integer(1, budget_id);
  q.step();
  return static_cast<int>(q.integer(0));
}

void SqlStore::log_people(Id budget_id, const std::string& text) {
  Lease c(*this);
  Query q(*c, "INSERT INTO people_log (budget_id, at, text) VALUES (?, ?, ?)");
  q.integer(1, budget_id).text(2, now_timestamp()).blob(3, sealer_.seal(text)).run();
}

std::vector<PeopleEvent> SqlStore::people_log(Id budget_id, int limit) {
  Lease c(*this);
  Query q(*c, "SELECT at, text FROM people_log WHERE budget_id = ? ORDER BY at DESC, id DESC "
              "LIMIT ?");
  q.integer(1, budget_id).integer(2, limit);
  std::vector<PeopleEvent> out;
  while (q.step()) out.push_back(PeopleEvent{q.text(0), open_or_throw(sealer_, q.blob(1))});
  return out;
}

}  // namespace ostrel::store
