#pragma once
// The store's narrow interface for the built-in sign-in: password logins, sign-ins at the
// built-in provider, authorization and reset codes, and invitations to household budgets.
// Codes and tokens arrive here already hashed.
#include <optional>
#include <string>
#include <vector>

#include "store/base.h"
#include "store/budgets.h"

namespace ostrel::store {

struct Login {
  Id user_id = 0;
  std::string sub;
  std::string email;
  std::string name;
  std::string password_hash;
};

struct AuthCode {
  Id user_id = 0;
  std::optional<Id> id_session_id;
  std::string client_id;
  std::string redirect_uri;
  std::string challenge;
  std::optional<std::string> nonce;
};

struct Invitation {
  Id id = 0;
  Id budget_id = 0;
  std::string budget_name;
  Role role = Role::member;
  std::string made_at;
  std::string expires_at;
  std::optional<std::string> used_at;
};

struct PeopleEvent {
  std::string at;
  std::string text;
};

class IdentityStore : public virtual Unit {
 public:
  virtual ~IdentityStore() = default;

  // A new person with a password: their user, login and personal budget, all at once.
  // nullopt when the e-mail address is taken.
  virtual std::optional<Login> create_login(const std::string& sub, const std::string& email, const std::string& name,
                                            const std::string& password_hash) = 0;
  virtual bool any_login() = 0;
  virtual std::optional<Login> login_by_email(const std::string& email) = 0;
  virtual std::optional<Login> login_by_sub(const std::string& sub) = 0;
  virtual std::optional<Login> login_of(Id user_id) = 0;
  virtual void set_password(Id user_id, const std::string& password_hash) = 0;

  // Sign-ins at the provider's pages.
  virtual Id create_id_session(Id user_id, const std::string& token_hash,
                               const std::string& expires_at) = 0;
  // The id session and its user, when the hash is known and it has not expired.
  virtual std::optional<std::pair<Id, User>> find_id_session(const std::string& token_hash) = 0;
  virtual void delete_id_session(Id id_session_id) = 0;
  virtual void link_session(Id session_id, Id id_session_id) = 0;
  // Ends the provider sign-in an app session came from (and every app session from it).
  virtual void end_origin_of(Id session_id) = 0;
  // Ends every provider sign-in of the user but `keep_id_session`, and every app session but
  // those that came from it.
  virtual void end_other_sessions(Id user_id, std::optional<Id> keep_id_session) = 0;

  virtual void add_auth_code(const std::string& code_hash, const AuthCode& code,
                             const std::string& expires_at) = 0;
  // Takes the code out (it is good once); nullopt when unknown or expired.
  virtual std::optional<AuthCode> take_auth_code(const std::string& code_hash) = 0;

  virtual void add_reset_code(const std::string& code_hash, Id user_id,
                              const std::string& expires_at) = 0;
  virtual std::optional<Id> take_reset_code(const std::string& code_hash) = 0;

  // Invitations and the budget's people.
  virtual Id add_invitation(Id budget_id, const std::string& code_hash, Role role, Id made_by,
                            const std::string& expires_at) = 0;
  // Open (unused, unexpired) invitations of a budget.
  virtual std::vector<Invitation> open_invitations(Id budget_id) = 0;
  virtual std::optional<Invitation> invitation_by_code(const std::string& code_hash) = 0;
  // Marks it used and adds the user with its role; false when it was used or has expired
  // meanwhile. A person already in the budget keeps their role.
  virtual bool accept_invitation(Id invitation_id, Id user_id) = 0;
  virtual bool withdraw_invitation(Id budget_id, Id invitation_id) = 0;
  virtual bool set_role(Id budget_id, Id user_id, Role role) = 0;
  virtual bool remove_member(Id budget_id, Id user_id) = 0;
  virtual int owner_count(Id budget_id) = 0;
  virtual void log_people(Id budget_id, const std::string& text) = 0;
  virtual std::vector<PeopleEvent> people_log(Id budget_id, int limit) = 0;

  // Failed sign-in attempts by key (kept as a hash of it), shared by every instance: how many
  // since a quiet day, and when the last was (seconds since 1970). nullopt: none.
  struct SignInFailures {
    int failures = 0;
    std::int64_t last_at = 0;
  };
  virtual std::optional<SignInFailures> sign_in_failures(const std::string& key) = 0;
  // One more failure at `now`; a day without any starts the count again.
  virtual void sign_in_failed(const std::string& key, std::int64_t now) = 0;
  virtual void sign_in_succeeded(const std::string& key) = 0;
};

}  // namespace ostrel::store
