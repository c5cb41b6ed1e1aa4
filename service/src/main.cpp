// ostrel-budget-service: keeps every budget and answers the client over HTTP.
#include <pthread.h>
#include <signal.h>
#include <sodium.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app.h"
#include "http/server.h"
#include "statements/apart.h"
#include "statements/scratch.h"
#include "store/backup.h"

namespace {

using ostrel::http::Config;

constexpr const char* usage =
    "Usage: ostrel-budget-service [options]\n"
    "\n"
    "Keeps Ostrel Budget's budgets and answers the client over HTTP.\n"
    "\n"
    "Options:\n"
    "  --listen ADDRESS:PORT  where to listen (default 127.0.0.1:8787; [::1]:8787 for IPv6)\n"
    "  --any-port-if-taken    listen on a free port when that one is taken (another person's\n"
    "                         service on a shared machine)\n"
    "  --origin-file FILE     write where the service listens (http://ADDRESS:PORT) to FILE,\n"
    "                         readable by you alone, and remove it on stopping\n"
    "  --no-background-work   only answer requests: leave the passes other instances left,\n"
    "                         the daily notes and the upkeep to one started without it\n"
    "  --data DIR             data directory (default $XDG_DATA_HOME/ostrel-budget,\n"
    "                         or ~/.local/share/ostrel-budget): the budgets in SQLite and the\n"
    "                         keys; with --database, the keys only (the same in every instance)\n"
    "  --database URL         keep the budgets on a PostgreSQL server, shared by every instance\n"
    "                         started with it (a libpq connection string, postgresql://…)\n"
    "  --database-file FILE   the same, read from FILE, so a password stays off the command line\n"
    "  --dev-login            hand out sessions without the identity provider (development\n"
    "                         only; allowed on a loopback address only)\n"
    "  --issuer URL           an outside OpenID Connect issuer users sign in with, in place of\n"
    "                         the service's own sign-in pages\n"
    "  --client-id ID         this service's client id at the issuer\n"
    "  --client-secret-file FILE  the client secret, when the issuer wants one\n"
    "  --public-origin URL    the origin browsers reach the service at (https://budget.example);\n"
    "                         also allowed to call the service from another origin\n"
    "  --website URL          the maker's website for this product (default https://ostrel.example)\n"
    "  --client-dist DIR      the built client, served at \"/\" for browser mode (default: the\n"
    "                         installed client, " OSTREL_INSTALLED_CLIENT ", when there)\n"
    "  --key-file FILE        the key that seals the budgets (a hosted service): made there on\n"
    "                         first start, never inside the data directory. Without it the key\n"
    "                         is kept in the systemd credential \"key-file\" when there is one,\n"
    "                         else in your secret store (or, where none answers, in\n"
    "                         $XDG_CONFIG_HOME/ostrel-budget/, readable by you alone)\n"
    "  --rotate-key           seal every budget again with a new key and end; the service\n"
    "                         must be stopped\n"
    "  --backup FILE          copy the data directory's budgets into FILE and end; safe while\n"
    "                         another service runs on the same data. The key goes in sealed\n"
    "                         with a passphrase, asked for twice (or --passphrase-file)\n"
    "  --restore FILE         replace the data directory's budgets with those in FILE and end;\n"
    "                         the service must be stopped. Asks for the backup's passphrase\n"
    "  --passphrase-file FILE the backup's passphrase (its first line), for scripts\n"
    "  --help                 show this text\n";

std::filesystem::path default_data_dir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
    return std::filesystem::path(xdg) / "ostrel-budget";
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home && *home ? home : ".") / ".local/share/ostrel-budget";
}

bool parse_listen(const std::string& text, Config& config) {
  std::string host;
  std::string port;
  if (!text.empty() && text[0] == '[') {
    auto close = text.find("]:");
    if (close == std::string::npos) return false;
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    auto colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  if (host.empty() || port.empty() || port.size() > 5) return false;
  for (char c : port)
    if (c < '0' || c > '9') return false;
  int number = std::stoi(port);
  if (number > 65535) return false;
  config.host = host;
  config.port = number;
  return true;
}

// Binds host:port for a moment: whether nothing listens there now (a port only waiting out a
// closed connection is free, as it is to the server, which binds with SO_REUSEADDR), and with
// port 0 the free port the kernel chose. 0 when it is taken.
int try_port(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return 0;
  int bound = 0;
  int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0) {
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (::bind(fd, found->ai_addr, found->ai_addrlen) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
      bound = ntohs(address.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                                                  : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    ::close(fd);
  }
  ::freeaddrinfo(found);
  return bound;
}

// Writes `text` to `file` whole or not at all, readable by this user alone, in a folder of theirs.
bool write_private(const std::filesystem::path& file, const std::string& text) {
  std::error_code ec;
  if (std::filesystem::create_directories(file.parent_path(), ec)) ::chmod(file.parent_path().c_str(), 0700);
  auto temporary = file;
  temporary += ".new";
  std::ofstream out(temporary, std::ios::trunc);
  out << text;
  out.close();
  bool written = !out.fail();
  if (written) std::filesystem::rename(temporary, file, ec);
  if (written && !ec) return true;
  std::filesystem::remove(temporary, ec);
  return false;
}

// A libpq connection string: a URL, or key=value pairs naming at least one setting.
bool is_postgresql(const std::string& text) {
  return text.rfind("postgresql://", 0) == 0 || text.rfind("postgres://", 0) == 0 ||
         text.find('=') != std::string::npos;
}

bool is_loopback(const std::string& host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

std::string trim_trailing_slash(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

int fail(const std::string& sentence) {
  std::fprintf(stderr, "ostrel-budget-service: %s\n", sentence.c_str());
  return 1;
}

// A passphrase typed at the terminal, not shown; nullopt without a terminal.
std::optional<std::string> ask_passphrase(const char* prompt) {
  std::FILE* tty = std::fopen("/dev/tty", "r+");
  if (!tty) return std::nullopt;
  termios before{};
  bool quiet = ::tcgetattr(fileno(tty), &before) == 0;
  if (quiet) {
    termios hidden = before;
    hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(fileno(tty), TCSAFLUSH, &hidden);
  }
  std::fputs(prompt, tty);
  std::fflush(tty);
  char line[1024];
  bool got = std::fgets(line, sizeof line, tty) != nullptr;
  if (quiet) ::tcsetattr(fileno(tty), TCSAFLUSH, &before);
  std::fputs("\n", tty);
  std::fclose(tty);
  if (!got) return std::nullopt;
  std::string text = line;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// A file's first line, without its line end (a file written on another system ends in "\r\n").
std::optional<std::string> first_line(const std::string& path) {
  std::ifstream in(path);
  std::string text;
  if (!std::getline(in, text) && text.empty()) return std::nullopt;
  while (!text.empty() && text.back() == '\r') text.pop_back();
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  // The statement reader process is this program run again; before anything else, so it stays small.
  if (ostrel::statements::is_reader_process(argc, argv)) return ostrel::statements::run_reader_process();
  Config config;
  config.data_dir = default_data_dir();
  if (std::error_code ec; std::filesystem::is_directory(OSTREL_INSTALLED_CLIENT, ec))
    config.client_dist = OSTREL_INSTALLED_CLIENT;
  std::string backup_file;
  std::string restore_file;
  std::string passphrase_file;
  std::optional<std::filesystem::path> key_file;
  bool rotate = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string v;
    if (arg == "--help" || arg == "-h") {
      std::fputs(usage, stdout);
      return 0;
    } else if (arg == "--routes") {
      // Not in the usage text: the route table as JSON lines, for the access tests.
      auto router = ostrel::app::routes();
      constexpr const char* access[] = {"anyone", "signed_in", "member", "manager"};
      for (const auto& r : router.table())
        std::printf("%s\n", nlohmann::json{{"method", r.method}, {"pattern", r.pattern},
                                           {"access", access[static_cast<int>(r.access)]},
                                           {"budget", r.budget}}.dump().c_str());
      return 0;
    } else if (arg == "--dev-login") {
      config.dev_login = true;
    } else if (arg == "--listen") {
      if (!value(v) || !parse_listen(v, config))
        return fail("--listen needs an address and a port, such as 127.0.0.1:8787.");
    } else if (arg == "--any-port-if-taken") {
      config.any_port_if_taken = true;
    } else if (arg == "--no-background-work") {
      config.background_work = false;
    } else if (arg == "--origin-file") {
      if (!value(v) || v.empty()) return fail("--origin-file needs a file.");
      config.origin_file = v;
    } else if (arg == "--data") {
      if (!value(v) || v.empty()) return fail("--data needs a directory.");
      config.data_dir = v;
    } else if (arg == "--database") {
      if (!value(v) || !is_postgresql(v))
        return fail("--database needs a PostgreSQL connection string, such as "
                    "postgresql://budget@db.example/budget.");
      config.database = v;
    } else if (arg == "--database-file") {
      if (!value(v)) return fail("--database-file needs a file.");
      auto line = first_line(v);
      if (!line) return fail("the database file " + v + " cannot be read.");
      if (!is_postgresql(*line))
        return fail("the database file " + v + " must hold a PostgreSQL connection string on its first line.");
      config.database = *line;
    } else if (arg == "--issuer") {
      if (!value(v)) return fail("--issuer needs an address.");
      config.issuer = trim_trailing_slash(v);
    } else if (arg == "--client-id") {
      if (!value(v)) return fail("--client-id needs a value.");
      config.client_id = v;
    } else if (arg == "--client-secret-file") {
      if (!value(v)) return fail("--client-secret-file needs a file.");
      auto secret = first_line(v);
      if (!secret) return fail("the client secret file " + v + " cannot be read.");
      config.client_secret = *secret;
    } else if (arg == "--public-origin") {
      if (!value(v)) return fail("--public-origin needs an address.");
      config.public_origin = trim_trailing_slash(v);
    } else if (arg == "--website") {
      if (!value(v)) return fail("--website needs an address.");
      config.website = trim_trailing_slash(v);
    } else if (arg == "--client-dist") {
      if (!value(v)) return fail("--client-dist needs a directory.");
      config.client_dist = v;
    } else if (arg == "--key-file") {
      if (!value(v) || v.empty()) return fail("--key-file needs the file the key is kept in.");
      key_file = v;
    } else if (arg == "--rotate-key") {
      rotate = true;
    } else if (arg == "--passphrase-file") {
      if (!value(v) || v.empty()) return fail("--passphrase-file needs a file.");
      passphrase_file = v;
    } else if (arg == "--backup") {
      if (!value(v) || v.empty()) return fail("--backup needs the file to write the backup to.");
      backup_file = v;
    } else if (arg == "--restore") {
      if (!value(v) || v.empty()) return fail("--restore needs the backup file to restore.");
      restore_file = v;
    } else {
      std::fprintf(stderr, "ostrel-budget-service: unknown option %s\n\n%s", arg.c_str(), usage);
      return 2;
    }
  }

  if (config.dev_login && !is_loopback(config.host))
    return fail("development sign-in (--dev-login) is only allowed on a loopback address such as "
                "127.0.0.1; refusing to start on " + config.host + ".");
  if (!config.issuer.empty() && config.client_id.empty())
    return fail("--issuer needs --client-id as well.");
  if (int(!backup_file.empty()) + int(!restore_file.empty()) + int(rotate) > 1)
    return fail("--backup, --restore and --rotate-key each run on their own.");
  if (sodium_init() < 0) return fail("the cryptography library could not start.");
  if (!config.database.empty() && (!backup_file.empty() || !restore_file.empty()))
    return fail("--backup and --restore copy a SQLite data directory; a PostgreSQL database is "
                "backed up with the server's own tools (pg_dump and pg_restore), with the data "
                "directory's keys beside the copy.");
  // Sealing again is done in the SQLite file; on a server it would leave every row under a key
  // that is then gone.
  if (!config.database.empty() && rotate)
    return fail("--rotate-key seals a SQLite data directory again; it cannot yet do so on a "
                "PostgreSQL database, whose key stays as it is.");
  config.key_place = ostrel::store::key_place(key_file);
  auto passphrase = [&](bool twice) -> std::optional<std::string> {
    if (!passphrase_file.empty()) return first_line(passphrase_file);
    auto first = ask_passphrase(twice ? "A passphrase for the backup: " : "The backup's passphrase: ");
    if (!first || !twice) return first;
    auto again = ask_passphrase("The same passphrase again: ");
    if (again != first) return std::nullopt;
    return first;
  };

  // Reads through SQLite beside a running service, so it takes no lock and changes nothing.
  if (!backup_file.empty()) {
    auto chosen = passphrase(true);
    if (!chosen)
      return fail("a backup needs a passphrase: type it twice the same at the terminal, or give "
                  "--passphrase-file FILE.");
    if (auto error = ostrel::store::back_up(config.data_dir, config.key_place, backup_file, *chosen))
      return fail(*error + ".");
    std::fprintf(stderr, "ostrel-budget-service: backed up %s to %s\n", config.data_dir.c_str(), backup_file.c_str());
    return 0;
  }

  // Everything the service writes in its data directory is for its own eyes only.
  ::umask(077);
  std::string error;
  std::error_code ec;
  std::filesystem::create_directories(config.data_dir, ec);
  if (ec) return fail("cannot create the data directory " + config.data_dir.string() + ": " + ec.message());
  ::chmod(config.data_dir.c_str(), 0700);
  // One process at a time on a folder: two services would each think the data theirs, and a
  // restore must not pull the database from under a running one. On PostgreSQL the folder holds
  // only the keys, which every instance shares.
  if (config.database.empty() && !ostrel::store::lock_data_dir(config.data_dir, error))
    return fail(error + ".");
  if (!restore_file.empty()) {
    if (auto failed = ostrel::store::restore(config.data_dir, config.key_place, restore_file,
                                             [&] { return passphrase(false); }))
      return fail(*failed + ".");
    std::fprintf(stderr, "ostrel-budget-service: restored %s into %s\n", restore_file.c_str(), config.data_dir.c_str());
    return 0;
  }
  if (config.database.empty()) ostrel::store::finish_restore(config.data_dir);
  // Readings' temporary copies stay in the service's own folder, and a stop's leftovers go now.
  if (auto failed = ostrel::statements::prepare_reading_folder(config.data_dir / "reading")) return fail(*failed + ".");
  if (rotate) {
    if (auto failed = ostrel::store::rotate_key(config.data_dir, config.key_place)) return fail(*failed + ".");
    return 0;
  }

  // Signals are taken by one thread of our own, so the server's threads never see them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  // Decided before the service is built: its own origin (the sign-in's issuer) names the port.
  if (config.any_port_if_taken && config.port != 0 && try_port(config.host, config.port) == 0) {
    int free = try_port(config.host, 0);
    if (free == 0) return fail("no port is free on " + config.host + ".");
    std::fprintf(stderr, "ostrel-budget-service: %s:%d is taken; listening on %d instead\n",
                 config.host.c_str(), config.port, free);
    config.port = free;
  }

  // Uploaded statements are read in a process of their own, started now so the first is read warm.
  ostrel::statements::start_reader_process();
  auto service = ostrel::app::Service::open(config, error);
  if (!service) return fail(error + ".");
  // The AI's work a stop cut short (transactions it has not looked at yet) carries on.
  if (int resumed = config.background_work ? service->start_background() : 0; resumed > 0)
    std::fprintf(stderr, "ostrel-budget-service: the AI carries on with %d budget%s left by a stop\n",
                 resumed, resumed == 1 ? "" : "s");
  ostrel::http::Server server(service->services(), ostrel::app::routes());
  if (!server.bind(error)) return fail(error + ".");
  const std::string origin = "http://" +
                             (config.host.find(':') != std::string::npos ? "[" + config.host + "]" : config.host) +
                             ":" + std::to_string(server.port());
  if (!config.origin_file.empty() && !write_private(config.origin_file, origin + "\n"))
    return fail("cannot write where the service listens to " + config.origin_file.string() + ".");

  std::thread waiter([&] {
    int received = 0;
    sigwait(&signals, &received);
    std::fprintf(stderr, "ostrel-budget-service: stopping\n");
    server.stop();
  });

  std::fprintf(stderr, "ostrel-budget-service: listening on %s, data in %s%s\n", origin.c_str(),
               ostrel::store::db::describe(ostrel::app::database_of(config)).c_str(),
               config.dev_login ? " (development sign-in on)" : "");
  server.run();

  // The server has stopped (by a signal, or because listening failed): finish cleanly.
  if (waiter.joinable()) {
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
  }
  service->stop();
  if (!config.origin_file.empty()) std::filesystem::remove(config.origin_file, ec);
  return 0;
}
