#pragma once
// The service's run-time settings, from the command line.
#include <filesystem>
#include <string>

#include "store/keys.h"

namespace ostrel::http {

struct Config {
  std::string host = "127.0.0.1";
  int port = 8787;
  // A background service of one person's (the systemd user unit): when another person's holds
  // the port, listen on a free one, and say where in `origin_file` for the desktop program.
  bool any_port_if_taken = false;
  std::filesystem::path origin_file;
  // Off: this instance answers requests (and runs the passes they start) and leaves the passes
  // others left, the daily notes and the upkeep to an instance started with them on.
  bool background_work = true;
  std::filesystem::path data_dir;  // the keys, and the SQLite database unless `database` is set
  // A PostgreSQL server's libpq connection string: the budgets live there, shared by every
  // instance started with it. It may hold a password: never print it.
  std::string database;
  store::KeyPlace key_place;  // where the data folder's sealing key is kept, never in the folder
  std::filesystem::path client_dist;  // empty: no browser mode pages
  bool dev_login = false;
  std::string issuer;         // OpenID Connect issuer; empty: real sign-in is not configured
  std::string client_id;
  std::string client_secret;  // for providers that want one at their token endpoint
  std::string public_origin;  // the origin browsers reach the service at (also allowed for CORS)
  std::string website = "https://ostrel.example";

  // The desktop program's page origin: always allowed to call the service.
  static constexpr const char* app_origin = "ostrel://localhost";
  // Where the desktop's sign-in window and the mobile shell are sent back after signing in.
  static constexpr const char* desktop_callback = "http://127.0.0.1:53684/callback";
  static constexpr const char* mobile_callback = "example.ostrel.Budget://auth/callback";

  // No outside provider: the service is its own.
  bool builtin_provider() const { return issuer.empty(); }
  std::string effective_issuer() const { return builtin_provider() ? own_origin() : issuer; }

  // "http://127.0.0.1:8787" unless a public origin is given.
  std::string own_origin() const {
    if (!public_origin.empty()) return public_origin;
    return "http://" + (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
           std::to_string(port);
  }
  bool secure() const { return own_origin().rfind("https://", 0) == 0; }
};

}  // namespace ostrel::http
