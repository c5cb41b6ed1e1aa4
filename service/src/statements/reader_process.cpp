// The reader process: it waits for files from the service, and reads each in a child of its
// own that is forked, sandboxed and warmed before the file arrives.
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "statements/apart.h"
#include "statements/sandbox.h"
#include "statements/scratch.h"
#include "statements/wire.h"

namespace ostrel::statements {
namespace {

using Clock = std::chrono::steady_clock;
using sandbox::Ending;

constexpr int service_socket = 3;
constexpr int done_byte = 'd';  // a child's word that its result is whole

// Memory a child readies before its file comes. Every page a fresh process first writes is a
// page fault, which on some machines (virtual ones above all) costs more than the reading's own
// work: a child that starts with this much of its heap written reads a 10,000-row statement
// without a fault. A file that comes sooner stops the readying where it is.
constexpr std::size_t warm_heap = 8u << 20;

// A few lines through the delimited reader, so the code a reading runs is mapped in the child.
constexpr std::string_view warm_csv =
    "Date,Description,Amount,Balance\r\n"
    "01/02/2024,CARD PAYMENT TO TESCO STORES,-12.34,100.00\r\n"
    "02/02/2024,SALARY,1000.00,1100.00\r\n";

void say(int fd, int what) {
  const char byte = static_cast<char>(what);
  ssize_t n;
  do n = ::write(fd, &byte, 1);
  while (n < 0 && errno == EINTR);
}

bool file_has_come(int socket) {
  pollfd p{socket, POLLIN, 0};
  return ::poll(&p, 1, 0) != 0;
}

void warm_up(ReadFunction read, int socket) {
  // Big blocks come from the heap, and freed memory stays in it, so what is readied is what
  // the reading uses.
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 1 << 30);
  (void)read(warm_csv, "warm.csv", {});
  auto* heap = static_cast<volatile char*>(std::malloc(warm_heap));
  if (!heap) return;
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  constexpr std::size_t step = 1u << 20;
  for (std::size_t at = 0; at < warm_heap && !file_has_come(socket); at += step)
    for (std::size_t i = at; i < std::min(warm_heap, at + step); i += page) heap[i] = 0;
  std::free(const_cast<char*>(heap));
}

// One child: sandboxed and warmed, it waits for one file, reads it, writes the result, says so
// and ends.
[[noreturn]] void child(int socket, ReadFunction read, pid_t parent) {
  enter_reading_folder();  // before the sandbox, which then lets it write there alone
  sandbox::first_steps(parent, socket);
  sandbox::deny_what_a_reader_never_needs();
  warm_up(read, socket);
  char note[8];
  std::vector<int> fds;
  if (receive_with_fds(socket, note, sizeof note, fds, 3) <= 0) ::_exit(0);  // shut down unused
  const int file = fds[0], result = fds[1], answer = fds[2];
  struct stat st{};
  if (::fstat(file, &st) != 0 || st.st_size <= 0) ::_exit(5);
  const auto size = static_cast<std::size_t>(st.st_size);
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, file, 0);
  if (mapped == MAP_FAILED) ::_exit(5);
  std::string_view bytes;
  auto request = decode_request(std::string_view(static_cast<const char*>(mapped), size), bytes);
  if (!request) ::_exit(5);
  sandbox::limit(request->limits);
  std::string out;
  try {
    out = encode_result(read(bytes, request->file_name, request->options));
  } catch (...) {
    ::_exit(3);
  }
  if (!sandbox::write_all(result, out)) ::_exit(4);
  // The result is whole: the service hears it from here, at once, rather than from the reader
  // process once this one has ended (which takes a while for one that has used much memory).
  say(answer, static_cast<int>(Ending::read));
  say(socket, done_byte);
  ::_exit(0);
}

struct Child {
  pid_t pid = 0;
  int pidfd = -1;   // readable once it has ended
  int socket = -1;  // the file goes down this, and its word that the result is whole comes up
  int answer = -1;  // to the service, until the child has answered or is answered for
  Clock::time_point deadline{};
  bool late = false;
};

// Reaps an ended child and closes what this process kept of it; the wait status.
int reap(Child& c) {
  int status = 0;
  while (::waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
  }
  remove_reading_folder(c.pid);
  for (int* fd : {&c.pidfd, &c.socket})
    if (*fd >= 0) ::close(*fd);
  c = {};
  return status;
}

Child fork_child(ReadFunction read) {
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) return {};
  const pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid == 0) child(sv[1], read, parent);
  ::close(sv[1]);
  if (pid < 0) {
    ::close(sv[0]);
    return {};
  }
  Child c;
  c.pid = pid;
  c.pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  c.socket = sv[0];
  if (c.pidfd < 0) {  // its end could not be watched for
    ::kill(pid, SIGKILL);
    reap(c);
  }
  return c;
}

// The answer is a socket the child holds too: never wait on it, whatever the child has done.
void answer(int fd, Ending e) {
  const char byte = static_cast<char>(e);
  (void)::send(fd, &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
  ::close(fd);
}

}  // namespace

int run_reader_process(ReadFunction read) {
  int type = 0;
  socklen_t length = sizeof type;
  if (::getsockopt(service_socket, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_SEQPACKET) {
    std::fputs("The statement reader is started by the service; it is not run by hand.\n", stderr);
    return 2;
  }
  ::close_range(service_socket + 1, ~0u, 0);
  ::signal(SIGPIPE, SIG_IGN);  // a service thread that gave up has closed its answer
  ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);  // its children may not look into it either

  Child spare = fork_child(read);
  std::vector<Child> reading;
  std::vector<pollfd> polled;
  for (;;) {
    // The service, the spare's end, and each reading child's end and word.
    polled.assign({{service_socket, POLLIN, 0}, {spare.pidfd, POLLIN, 0}});
    auto next = Clock::time_point::max();
    for (const auto& c : reading) {
      polled.push_back({c.pidfd, POLLIN, 0});
      polled.push_back({c.socket, POLLIN, 0});
      if (!c.late) next = std::min(next, c.deadline);
    }
    int timeout = -1;
    if (next != Clock::time_point::max())
      timeout = static_cast<int>(std::max<long long>(
          0, std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count()));
    if (::poll(polled.data(), polled.size(), timeout) < 0 && errno != EINTR) break;

    const auto now = Clock::now();
    for (std::size_t i = 0, k = 2; i < reading.size(); k += 2) {
      Child& c = reading[i];
      // It has told the service its result is whole: it is ended without waiting.
      if (c.socket >= 0 && (polled[k + 1].revents & (POLLIN | POLLHUP | POLLERR))) {
        char word = 0;
        if (::read(c.socket, &word, 1) == 1 && word == done_byte && c.answer >= 0) {
          ::close(c.answer);
          c.answer = -1;
          ::kill(c.pid, SIGKILL);
        }
        ::close(c.socket);
        c.socket = -1;
      }
      // An ended child that did not say so is answered for by how it ended.
      if (polled[k].revents & POLLIN) {
        const bool late = c.late;
        const int fd = c.answer;
        const int status = reap(c);
        if (fd >= 0) answer(fd, late ? Ending::too_slow : sandbox::ending_of(status));
        reading.erase(reading.begin() + static_cast<long>(i));
        continue;
      }
      // One past its time is ended, and answered for once reaped.
      if (!c.late && c.deadline <= now) {
        ::kill(c.pid, SIGKILL);
        c.late = true;
      }
      ++i;
    }
    // A spare that died waiting (the machine short of memory, say) is replaced when needed.
    if (spare.pid > 0 && (polled[1].revents & POLLIN)) reap(spare);

    if (!(polled[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    std::int64_t wall = 0;
    std::vector<int> fds;
    long got = receive_with_fds(service_socket, reinterpret_cast<char*>(&wall), sizeof wall, fds, 3);
    if (got == 0 || got == receive_failed) break;  // the service has gone
    if (got != static_cast<long>(sizeof wall) || wall <= 0) {
      for (int fd : fds) ::close(fd);
      continue;
    }
    // The spare takes the file (a new one if it has gone); another is readied at once. The
    // service hears that a child has it before the child can say anything there.
    say(fds[2], sandbox::taken_byte);
    bool sent = false;
    for (int attempt = 0; attempt < 2 && !sent; ++attempt) {
      if (spare.pid <= 0) spare = fork_child(read);
      sent = spare.pid > 0 && send_with_fds(spare.socket, "f", fds);
      if (!sent && spare.pid > 0) {
        ::kill(spare.pid, SIGKILL);
        reap(spare);
      }
    }
    ::close(fds[0]);
    ::close(fds[1]);
    if (!sent) {
      answer(fds[2], Ending::damaged);
      continue;
    }
    spare.answer = fds[2];
    spare.deadline = Clock::now() + std::chrono::milliseconds(wall);
    reading.push_back(spare);
    spare = fork_child(read);
  }

  // The service has gone: so do the children.
  if (spare.pid > 0) {
    ::kill(spare.pid, SIGKILL);
    reap(spare);
  }
  for (auto& c : reading) {
    ::kill(c.pid, SIGKILL);
    if (c.answer >= 0) ::close(c.answer);
    reap(c);
  }
  return 0;
}

}  // namespace ostrel::statements
