// The service's side: the reader process started and restarted, a file sent to it, and the
// fallback that forks from this process.
#include "statements/apart.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "statements/sandbox.h"
#include "statements/scratch.h"
#include "statements/wire.h"

extern char** environ;

namespace ostrel::statements {
namespace {

using sandbox::Ending;
using sandbox::taken_byte;

// How long past a reading's own limit the reader process may take to say how it ended
// before it is taken for hung itself.
constexpr std::chrono::milliseconds grace{5000};
// No result of a file within max_statement_bytes comes near this.
constexpr std::size_t max_result_bytes = 512u << 20;

// Waits for a descriptor to become readable or reach its end; false when time ran out.
bool wait_readable(int fd, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0;
  }
}

// The request and the file in one sealed memory file: the child maps it and cannot change it.
int sealed_file(std::string_view request, std::string_view bytes) {
  int fd = ::memfd_create("statement", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  if (!sandbox::write_all(fd, request) || !sandbox::write_all(fd, bytes) ||
      ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

constexpr int end_of_answer = -1, out_of_time = -2;

// The next byte of an answer, or why there is none.
int next_byte(int fd, std::chrono::steady_clock::time_point deadline) {
  if (!wait_readable(fd, deadline)) return out_of_time;
  unsigned char byte = 0;
  ssize_t n;
  do n = ::read(fd, &byte, 1);
  while (n < 0 && errno == EINTR);
  return n == 1 ? byte : end_of_answer;
}

// The result the child wrote. Sealed against shrinking first, so the mapping stays whole even
// if the child were still running; what it might still change is read as any damaged form is.
std::optional<ReadResult> result_in(int fd) {
  struct stat st{};
  if (::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW) != 0 || ::fstat(fd, &st) != 0 || st.st_size <= 0 ||
      static_cast<std::size_t>(st.st_size) > max_result_bytes)
    return std::nullopt;
  const auto size = static_cast<std::size_t>(st.st_size);
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
  if (mapped == MAP_FAILED) return std::nullopt;
  auto r = decode_result(std::string_view(static_cast<const char*>(mapped), size));
  ::munmap(mapped, size);
  return r;
}

struct Closer {
  int fd;
  ~Closer() {
    if (fd >= 0) ::close(fd);
  }
};

std::atomic<ReaderProcess*> shared_reader{nullptr};

}  // namespace

bool is_reader_process(int argc, char** argv) {
  return argc == 2 && std::string_view(argv[1]) == "--statement-reader";
}

ReaderProcess::~ReaderProcess() {
  std::lock_guard lock(mutex_);
  stop_locked(true);
}

bool ReaderProcess::start() {
  std::lock_guard lock(mutex_);
  return pid_ > 0 || start_locked();
}

pid_t ReaderProcess::pid() const {
  std::lock_guard lock(mutex_);
  return pid_;
}

bool ReaderProcess::start_locked() {
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) return false;
  // Its end becomes descriptor 3 there; moved up first, as a dup2 onto itself would leave it
  // close-on-exec.
  int theirs = ::fcntl(sv[1], F_DUPFD_CLOEXEC, 10);
  ::close(sv[1]);
  if (theirs < 0) {
    ::close(sv[0]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, theirs, 3);
  posix_spawn_file_actions_addclosefrom_np(&actions, 4);
  // The service blocks signals for its own threads; the reader starts with none blocked.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // This very program, even if its file has been replaced since it started; named as it is.
  char program[] = "/proc/self/exe";
  char name[4096] = "";
  if (ssize_t n = ::readlink(program, name, sizeof name - 1); n > 0) name[n] = '\0';
  char flag[] = "--statement-reader";
  char* argv[] = {name[0] ? name : program, flag, nullptr};
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, program, &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(theirs);
  if (rc != 0) {
    ::close(sv[0]);
    return false;
  }
  pid_ = pid;
  socket_ = sv[0];
  ++started_;
  return true;
}

void ReaderProcess::stop_locked(bool wait) {
  if (pid_ <= 0) return;
  // Closing its socket ends it, with its children, in a moment; one that is taken for hung,
  // or takes longer, is ended outright.
  ::close(socket_);
  socket_ = -1;
  int ended = wait ? static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)) : -1;
  if (ended >= 0) {
    pollfd p{ended, POLLIN, 0};
    while (::poll(&p, 1, 2000) < 0 && errno == EINTR) {
    }
    ::close(ended);
  }
  ::kill(pid_, SIGKILL);
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = 0;
}

ReadResult ReaderProcess::read(std::string_view bytes, std::string_view file_name, const ReadOptions& options,
                               const Limits& limits) {
  Closer file{sealed_file(encode_request({limits, std::string(file_name), options}), bytes)};
  Closer result{::memfd_create("result", MFD_CLOEXEC | MFD_ALLOW_SEALING)};
  if (file.fd < 0 || result.fd < 0) return sandbox::failed(Ending::damaged);
  const std::int64_t wall = limits.wall.count();
  const std::string_view payload(reinterpret_cast<const char*>(&wall), sizeof wall);
  // A reader process that has died since the last file, or dies before a child of it has
  // this one, is replaced and the file sent again, once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    int answer[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, answer) != 0) return sandbox::failed(Ending::damaged);
    Closer answer_in{answer[0]};
    unsigned serving = 0;  // which start of the reader process has the file
    {
      Closer answer_out{answer[1]};
      const int fds[] = {file.fd, result.fd, answer[1]};
      std::lock_guard lock(mutex_);
      if (pid_ <= 0 && !start_locked()) break;
      if (!send_with_fds(socket_, payload, fds)) {
        stop_locked();
        continue;
      }
      serving = started_;
    }
    // One byte when a child has the file, and one more for how it ended: from the child when
    // its result is whole, or from the reader process when it ended otherwise.
    const auto deadline = std::chrono::steady_clock::now() + limits.wall + grace;
    const int taken = next_byte(answer_in.fd, deadline);
    const int ending = taken == taken_byte ? next_byte(answer_in.fd, deadline) : taken;
    if (ending < 0) {
      // It died, or hangs: the next file gets a new one.
      std::lock_guard lock(mutex_);
      if (started_ == serving) stop_locked();
      if (taken == end_of_answer) continue;
      return sandbox::failed(ending == out_of_time ? Ending::too_slow : Ending::damaged);
    }
    if (ending != static_cast<int>(Ending::read)) return sandbox::failed(static_cast<Ending>(ending));
    auto r = result_in(result.fd);
    return r ? std::move(*r) : sandbox::failed(Ending::damaged);
  }
  // No reader process could be had: read the slower way rather than not at all.
  return read_apart([&] { return read_statement(bytes, file_name, options); }, limits);
}

void start_reader_process() {
  // Lives as long as the process: the reader process ends when this one's end of the socket
  // closes, whichever way this process ends.
  static ReaderProcess* reader = [] {
    auto* r = new ReaderProcess;
    r->start();
    return r;
  }();
  shared_reader.store(reader);
}

ReadResult read_statement_apart(std::string_view bytes, std::string_view file_name, const ReadOptions& options,
                                const Limits& limits) {
  if (auto* reader = shared_reader.load()) return reader->read(bytes, file_name, options, limits);
  return read_apart([&] { return read_statement(bytes, file_name, options); }, limits);
}

ReadResult read_apart(const std::function<ReadResult()>& read, const Limits& limits) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return sandbox::failed(Ending::damaged);
  const pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return sandbox::failed(Ending::damaged);
  }
  if (pid == 0) {
    enter_reading_folder();  // before the sandbox, which then lets it write there alone
    sandbox::first_steps(parent, fds[1]);
    sandbox::limit(limits);
    sandbox::deny_what_a_reader_never_needs();
    std::string out;
    try {
      out = encode_result(read());
    } catch (...) {
      ::_exit(3);
    }
    ::_exit(sandbox::write_all(fds[1], out) ? 0 : 4);
  }
  ::close(fds[1]);
  std::string got;
  bool late = false;
  const auto deadline = std::chrono::steady_clock::now() + limits.wall;
  char buf[1 << 16];
  for (;;) {
    if (!wait_readable(fds[0], deadline)) {
      late = true;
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
  auto ending = late ? Ending::too_slow : sandbox::ending_of(status);
  if (ending != Ending::read) return sandbox::failed(ending);
  auto r = decode_result(got);
  return r ? std::move(*r) : sandbox::failed(Ending::damaged);
}

}  // namespace ostrel::statements
