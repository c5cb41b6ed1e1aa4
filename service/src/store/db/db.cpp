#include "store/db/db.h"

#include <cstdlib>

namespace ostrel::store::db {

std::unique_ptr<Connection> connect_sqlite(const std::filesystem::path& file);
std::unique_ptr<Connection> connect_postgresql(const std::string& conninfo);
std::string describe_postgresql(const std::string& conninfo);

Statement& Connection::prepare(std::string_view sql) {
  auto it = cache_.find(sql);
  if (it == cache_.end()) it = cache_.emplace(std::string(sql), prepare_kept(std::string(sql))).first;
  return *it->second;
}

std::unique_ptr<Connection> connect(const Location& where) {
  if (where.dialect == Dialect::postgresql) return connect_postgresql(where.conninfo);
  return connect_sqlite(where.file);
}

std::string describe(const Location& where) {
  if (where.dialect == Dialect::postgresql) return describe_postgresql(where.conninfo);
  return where.file.string();
}

std::string numbered_placeholders(std::string_view sql) {
  std::string out;
  out.reserve(sql.size() + 16);
  int highest = 0;
  char quote = 0;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    char c = sql[i];
    if (quote) {
      out += c;
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      out += c;
      continue;
    }
    if (c != '?') {
      // SQLite's index hint: "INDEXED BY name " goes.
      constexpr std::string_view hint = "INDEXED BY ";
      if (c == 'I' && sql.substr(i, hint.size()) == hint) {
        std::size_t j = i + hint.size();
        while (j < sql.size() && sql[j] != ' ') ++j;
        i = j;  // the space after the name goes too
        continue;
      }
      out += c;
      continue;
    }
    std::size_t j = i + 1;
    while (j < sql.size() && sql[j] >= '0' && sql[j] <= '9') ++j;
    // SQLite's rule: a bare `?` takes the number after the highest used so far.
    int n = j > i + 1 ? std::atoi(std::string(sql.substr(i + 1, j - i - 1)).c_str()) : highest + 1;
    if (n > highest) highest = n;
    out += '$';
    out += std::to_string(n);
    i = j - 1;
  }
  return out;
}

}  // namespace ostrel::store::db
