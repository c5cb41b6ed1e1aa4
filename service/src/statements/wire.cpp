#include "statements/wire.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

namespace ostrel::statements {
namespace {

struct Writer {
  std::string out;
  void num(std::int64_t v) { out.append(reinterpret_cast<const char*>(&v), sizeof v); }
  void text(std::string_view s) {
    num(static_cast<std::int64_t>(s.size()));
    out.append(s);
  }
  void column(const std::optional<int>& c) { num(c ? *c : -1); }
  void maybe(const std::optional<Pence>& p) {
    num(p.has_value());
    num(p.value_or(0));
  }
  void date(const Date& d) { num(std::chrono::sys_days(d).time_since_epoch().count()); }
  void mapping(const Mapping& m) {
    for (const auto* c : {&m.date, &m.payee, &m.description, &m.amount, &m.debit, &m.credit, &m.balance, &m.direction})
      column(*c);
    num(static_cast<int>(m.date_format));
    num(m.invert);
  }
};

struct Reader {
  std::string_view in;
  bool ok = true;
  std::int64_t num() {
    std::int64_t v = 0;
    if (in.size() < sizeof v) {
      ok = false;
      return 0;
    }
    std::memcpy(&v, in.data(), sizeof v);
    in.remove_prefix(sizeof v);
    return v;
  }
  std::size_t count() {
    auto n = num();
    if (n < 0 || static_cast<std::uint64_t>(n) > in.size()) ok = false;
    return ok ? static_cast<std::size_t>(n) : 0;
  }
  std::string text() {
    auto n = count();
    std::string s(in.substr(0, n));
    in.remove_prefix(n);
    return s;
  }
  std::optional<int> column() {
    auto v = num();
    return v < 0 ? std::nullopt : std::optional<int>(static_cast<int>(v));
  }
  std::optional<Pence> maybe() {
    bool has = num() != 0;
    Pence v = num();
    return has ? std::optional<Pence>(v) : std::nullopt;
  }
  Date date() { return Date{std::chrono::sys_days{std::chrono::days{num()}}}; }
  Mapping mapping() {
    Mapping m;
    for (auto* c : {&m.date, &m.payee, &m.description, &m.amount, &m.debit, &m.credit, &m.balance, &m.direction})
      *c = column();
    auto f = num();
    m.date_format = f == 1 ? DateFormat::MDY : f == 2 ? DateFormat::YMD : DateFormat::DMY;
    m.invert = num() != 0;
    return m;
  }
};

}  // namespace

std::string encode_result(const ReadResult& r) {
  Writer w;
  std::size_t size = 256;
  for (const auto& row : r.rows) size += 80 + row.payee.size() + row.description.size() + row.bank_id.size();
  w.out.reserve(size);
  w.num(static_cast<int>(r.kind));
  w.num(static_cast<int>(r.outcome));
  w.text(r.message);
  w.num(static_cast<std::int64_t>(r.rows.size()));
  for (const auto& row : r.rows) {
    w.date(row.date);
    w.text(row.payee);
    w.text(row.description);
    w.num(row.amount);
    w.maybe(row.balance);
    w.text(row.bank_id);
  }
  w.maybe(r.opening);
  w.maybe(r.closing);
  w.num(r.closing_date.has_value());
  if (r.closing_date) w.date(*r.closing_date);
  w.num(static_cast<std::int64_t>(r.header.size()));
  for (const auto& h : r.header) w.text(h);
  w.num(static_cast<std::int64_t>(r.sample.size()));
  for (const auto& line : r.sample) {
    w.num(static_cast<std::int64_t>(line.size()));
    for (const auto& c : line) w.text(c);
  }
  w.num(r.suggestion.has_value());
  if (r.suggestion) {
    w.mapping(r.suggestion->suggested);
    w.text(r.suggestion->by);
    w.num(static_cast<std::int64_t>(r.suggestion->confidence * 1e6));
  }
  w.text(r.signature);
  w.num(r.used.has_value());
  if (r.used) w.mapping(*r.used);
  w.num(r.mapping_refused);
  w.num(static_cast<std::int64_t>(r.accounts.size()));
  for (const auto& a : r.accounts) {
    w.text(a.number);
    w.num(static_cast<std::int64_t>(a.rows));
  }
  w.num(r.skipped);
  w.num(r.balances_checked);
  return std::move(w.out);
}

std::optional<ReadResult> decode_result(std::string_view bytes) {
  Reader in{bytes};
  ReadResult r;
  auto kind = in.num(), outcome = in.num();
  if (kind < 0 || kind > 3 || outcome < 0 || outcome > 3) return std::nullopt;
  r.kind = static_cast<Kind>(kind);
  r.outcome = static_cast<Outcome>(outcome);
  r.message = in.text();
  auto rows = in.count();
  r.rows.reserve(std::min(rows, in.in.size() / 56));  // no row takes fewer bytes: a count cannot inflate it
  for (std::size_t i = 0; i < rows && in.ok; ++i) {
    Row row;
    row.date = in.date();
    row.payee = in.text();
    row.description = in.text();
    row.amount = in.num();
    row.balance = in.maybe();
    row.bank_id = in.text();
    r.rows.push_back(std::move(row));
  }
  r.opening = in.maybe();
  r.closing = in.maybe();
  if (in.num()) r.closing_date = in.date();
  auto headings = in.count();
  for (std::size_t i = 0; i < headings && in.ok; ++i) r.header.push_back(in.text());
  auto lines = in.count();
  for (std::size_t i = 0; i < lines && in.ok; ++i) {
    auto cells = in.count();
    std::vector<std::string> line;
    for (std::size_t c = 0; c < cells && in.ok; ++c) line.push_back(in.text());
    r.sample.push_back(std::move(line));
  }
  if (in.num()) {
    Suggestion s;
    s.suggested = in.mapping();
    s.by = in.text();
    s.confidence = static_cast<double>(in.num()) / 1e6;
    r.suggestion = std::move(s);
  }
  r.signature = in.text();
  if (in.num()) r.used = in.mapping();
  r.mapping_refused = in.num() != 0;
  auto accounts = in.count();
  for (std::size_t i = 0; i < accounts && in.ok; ++i) {
    FileAccount a;
    a.number = in.text();
    a.rows = static_cast<std::size_t>(in.num());
    r.accounts.push_back(std::move(a));
  }
  r.skipped = static_cast<int>(in.num());
  r.balances_checked = in.num() != 0;
  if (!in.ok || !in.in.empty()) return std::nullopt;
  return r;
}

std::string encode_request(const Request& r) {
  Writer w;
  w.num(static_cast<std::int64_t>(r.limits.memory));
  w.num(r.limits.cpu_seconds);
  w.num(r.limits.wall.count());
  w.text(r.file_name);
  w.num(r.options.mapping.has_value());
  if (r.options.mapping) w.mapping(*r.options.mapping);
  w.num(static_cast<std::int64_t>(r.options.layouts.size()));
  for (const auto& l : r.options.layouts) {
    w.text(l.signature);
    w.mapping(l.mapping);
  }
  w.num(r.options.credit_card);
  w.text(r.options.account_number);
  return std::move(w.out);
}

std::optional<Request> decode_request(std::string_view bytes, std::string_view& rest) {
  Reader in{bytes};
  Request r;
  auto memory = in.num(), cpu = in.num(), wall = in.num();
  if (memory <= 0 || cpu <= 0 || cpu > 86400 || wall <= 0) return std::nullopt;
  r.limits.memory = static_cast<std::size_t>(memory);
  r.limits.cpu_seconds = static_cast<int>(cpu);
  r.limits.wall = std::chrono::milliseconds(wall);
  r.file_name = in.text();
  if (in.num()) r.options.mapping = in.mapping();
  auto layouts = in.count();
  for (std::size_t i = 0; i < layouts && in.ok; ++i) {
    Layout l;
    l.signature = in.text();
    l.mapping = in.mapping();
    r.options.layouts.push_back(std::move(l));
  }
  r.options.credit_card = in.num() != 0;
  r.options.account_number = in.text();
  if (!in.ok) return std::nullopt;
  rest = in.in;
  return r;
}

bool send_with_fds(int socket, std::string_view payload, std::span<const int> fds) {
  iovec iov{const_cast<char*>(payload.data()), payload.size()};
  std::vector<char> control(CMSG_SPACE(sizeof(int) * fds.size()));
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control.data();
  msg.msg_controllen = control.size();
  cmsghdr* c = CMSG_FIRSTHDR(&msg);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
  std::memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * fds.size());
  for (;;) {
    ssize_t n = ::sendmsg(socket, &msg, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    return n == static_cast<ssize_t>(payload.size());
  }
}

long receive_with_fds(int socket, char* payload, std::size_t size, std::vector<int>& fds, std::size_t want) {
  fds.clear();
  iovec iov{payload, size};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 8)];
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  ssize_t n;
  do n = ::recvmsg(socket, &msg, MSG_CMSG_CLOEXEC);
  while (n < 0 && errno == EINTR);
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); n >= 0 && c; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < count; ++i) {
      int fd;
      std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
      fds.push_back(fd);
    }
  }
  if (n > 0 && fds.size() == want && !(msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC))) return n;
  for (int fd : fds) ::close(fd);
  fds.clear();
  if (n < 0) return receive_failed;
  return n == 0 ? 0 : refused_message;
}

}  // namespace ostrel::statements
