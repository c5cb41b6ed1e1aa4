#include "statements/apart.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sched.h>
#include <sys/syscall.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "statements/scratch.h"

namespace ostrel::statements {
namespace {

// ---- the compact form: fixed-width numbers and length-prefixed texts, in field order ----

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

constexpr const char* unreadable = "This file couldn't be read. It may be damaged: download it again from your bank, "
                                   "or try another format (CSV, OFX or QIF).";
constexpr const char* too_slow = "This file couldn't be read. Reading it took far longer than any statement needs: "
                                 "download it again from your bank, or try another format (CSV, OFX or QIF).";

ReadResult failed_with(const char* sentence) {
  ReadResult r;
  r.outcome = Outcome::failed;
  r.message = sentence;
  return r;
}

std::size_t address_space_now() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  unsigned long pages = 0;
  if (std::fscanf(f, "%lu", &pages) != 1) pages = 0;
  std::fclose(f);
  return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// A reader has no business with the network, other programs or other processes: those calls
// fail. Signals only to itself (abort and raise use them). Other machines keep just the rest.
void deny_what_a_reader_never_needs() {
#if defined(__x86_64__)
  const auto self = static_cast<std::uint32_t>(::getpid());
  constexpr std::uint32_t denied[] = {SYS_socket, SYS_socketpair, SYS_connect, SYS_bind, SYS_listen, SYS_accept,
                                      SYS_accept4, SYS_execve, SYS_execveat, SYS_fork, SYS_vfork, SYS_ptrace,
                                      SYS_process_vm_readv, SYS_process_vm_writev, SYS_mount, SYS_unshare,
                                      SYS_setns, SYS_keyctl, SYS_bpf, SYS_perf_event_open};
  std::vector<sock_filter> f = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000, 0, 1),  // the x32 call numbers
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
  };
  for (auto nr : denied) {
    f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, nr, 0, 1));
    f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM));
  }
  for (std::uint32_t nr : {SYS_kill, SYS_tkill, SYS_tgkill}) {
    f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, nr, 0, 4));
    f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])));
    f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, self, 0, 1));
    f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM));
  }
  // Threads are made with clone, whose flags tell them from new processes: no new processes.
  // clone3 hides its flags, so it is said not to exist and the C library falls back to clone.
  f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone3, 0, 1));
  f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS));
  f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone, 0, 3));
  f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])));
  f.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 1, 0));
  f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM));
  f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  sock_fprog prog{static_cast<unsigned short>(f.size()), f.data()};
  ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog, 0, 0);
#endif
}

// In the child: limits first, then nothing of the service left open but the pipe.
[[noreturn]] void child(int fd, const std::function<ReadResult()>& read, const Limits& limits, std::size_t base) {
  ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  rlimit cpu{static_cast<rlim_t>(limits.cpu_seconds), static_cast<rlim_t>(limits.cpu_seconds) + 1};
  ::setrlimit(RLIMIT_CPU, &cpu);
  if (base > 0) {
    rlimit as{base + limits.memory, base + limits.memory};
    ::setrlimit(RLIMIT_AS, &as);
  }
  rlimit none{0, 0};
  ::setrlimit(RLIMIT_CORE, &none);
  rlimit file{64u << 20, 64u << 20};  // the OFX reader's temporary copy, no more
  ::setrlimit(RLIMIT_FSIZE, &file);
  if (fd > 3) ::close_range(3, static_cast<unsigned>(fd) - 1, 0);
  ::close_range(static_cast<unsigned>(fd) + 1, ~0u, 0);
  deny_what_a_reader_never_needs();
  enter_reading_folder();
  std::string out;
  try {
    out = encode_result(read());
  } catch (...) {
    ::_exit(3);
  }
  ::_exit(write_all(fd, out) ? 0 : 4);
}

}  // namespace

std::string encode_result(const ReadResult& r) {
  Writer w;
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

ReadResult read_apart(const std::function<ReadResult()>& read, const Limits& limits) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return failed_with(unreadable);
  const std::size_t base = address_space_now();
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return failed_with(unreadable);
  }
  if (pid == 0) {
    ::close(fds[0]);
    child(fds[1], read, limits, base);
  }
  ::close(fds[1]);
  std::string got;
  bool late = false;
  const auto deadline = std::chrono::steady_clock::now() + limits.wall;
  char buf[1 << 16];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      late = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      late = ready == 0;
      break;
    }
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  if (late) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  remove_reading_folder(pid);
  if (late || (WIFSIGNALED(status) && (WTERMSIG(status) == SIGXCPU || WTERMSIG(status) == SIGKILL)))
    return failed_with(too_slow);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return failed_with(unreadable);
  auto r = decode_result(got);
  return r ? std::move(*r) : failed_with(unreadable);
}

ReadResult read_statement_apart(std::string_view bytes, std::string_view file_name, const ReadOptions& options,
                                const Limits& limits) {
  return read_apart([&] { return read_statement(bytes, file_name, options); }, limits);
}

}  // namespace ostrel::statements
