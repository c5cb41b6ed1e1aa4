#include "statements/sandbox.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace ostrel::statements::sandbox {
namespace {

constexpr const char* unreadable = "This file couldn't be read. It may be damaged: download it again from your bank, "
                                   "or try another format (CSV, OFX or QIF).";
constexpr const char* too_slow = "This file couldn't be read. Reading it took far longer than any statement needs: "
                                 "download it again from your bank, or try another format (CSV, OFX or QIF).";

std::size_t address_space_now() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  unsigned long pages = 0;
  if (std::fscanf(f, "%lu", &pages) != 1) pages = 0;
  std::fclose(f);
  return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14)
#endif
#ifndef LANDLOCK_ACCESS_FS_IOCTL_DEV
#define LANDLOCK_ACCESS_FS_IOCTL_DEV (1ULL << 15)
#endif

// Files a reader may open: the system's own (read only: the OFX library's definitions, character
// sets, time zones), its own /proc entries, and the temporary folder, where the OFX readers write
// their copies. Nothing of the user's: not the budgets' database, not their home. Where the
// kernel has no Landlock this is skipped; the other limits stand.
void confine_files() {
  const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  if (abi < 1) return;
  using Rights = decltype(landlock_ruleset_attr::handled_access_fs);
  Rights handled = (LANDLOCK_ACCESS_FS_MAKE_SYM << 1) - 1;  // every right of the first version
  if (abi >= 2) handled |= LANDLOCK_ACCESS_FS_REFER;
  if (abi >= 3) handled |= LANDLOCK_ACCESS_FS_TRUNCATE;
  if (abi >= 5) handled |= LANDLOCK_ACCESS_FS_IOCTL_DEV;
  landlock_ruleset_attr attr{};
  attr.handled_access_fs = handled;
  const int rules = static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0));
  if (rules < 0) return;
  const Rights read = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
  const Rights temporary = read | LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_MAKE_REG |
                           LANDLOCK_ACCESS_FS_REMOVE_FILE | (handled & LANDLOCK_ACCESS_FS_TRUNCATE);
  auto allow = [&](const char* path, Rights rights) {
    const int fd = ::open(path, O_PATH | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st{};
    // A rule for a file takes only the rights that concern files.
    if (::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode))
      rights &= LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_WRITE_FILE | (handled & LANDLOCK_ACCESS_FS_TRUNCATE);
    landlock_path_beneath_attr beneath{};
    beneath.allowed_access = rights & handled;
    beneath.parent_fd = fd;
    ::syscall(SYS_landlock_add_rule, rules, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0);
    ::close(fd);
  };
  for (const char* system : {"/usr", "/etc", "/lib", "/lib64"}) allow(system, read);
  allow("/proc/self", read);
  allow("/dev/null", read | LANDLOCK_ACCESS_FS_WRITE_FILE);
  const char* tmp = std::getenv("TMPDIR");
  allow(tmp && *tmp ? tmp : "/tmp", temporary);
  ::syscall(SYS_landlock_restrict_self, rules, 0);
  ::close(rules);
}

}  // namespace

void first_steps(pid_t parent, int keep) {
  ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
  // No capabilities (a service run as root keeps none here), and no other process of this user
  // may read this one's memory: another file's reader cannot look into this one.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct none_at_all[_LINUX_CAPABILITY_U32S_3]{};
  ::syscall(SYS_capset, &header, none_at_all);
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(6);  // the parent went before the death signal was set
  rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  // The OFX reader's temporary copy and the result, no more: a reader cannot fill the disk.
  rlimit file{256u << 20, 256u << 20};
  ::setrlimit(RLIMIT_FSIZE, &file);
  if (keep > 3) ::close_range(3, static_cast<unsigned>(keep) - 1, 0);
  ::close_range(static_cast<unsigned>(keep) + 1, ~0u, 0);
  confine_files();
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

void limit(const Limits& limits) {
  rusage used{};
  ::getrusage(RUSAGE_SELF, &used);
  const auto spent = static_cast<rlim_t>(used.ru_utime.tv_sec + used.ru_stime.tv_sec + 1);
  rlimit cpu{spent + static_cast<rlim_t>(limits.cpu_seconds), spent + static_cast<rlim_t>(limits.cpu_seconds) + 1};
  ::setrlimit(RLIMIT_CPU, &cpu);
  if (std::size_t base = address_space_now(); base > 0) {
    rlimit as{base + limits.memory, base + limits.memory};
    ::setrlimit(RLIMIT_AS, &as);
  }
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

Ending ending_of(int status) {
  if (WIFSIGNALED(status) && (WTERMSIG(status) == SIGXCPU || WTERMSIG(status) == SIGKILL)) return Ending::too_slow;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return Ending::damaged;
  return Ending::read;
}

ReadResult failed(Ending e) {
  ReadResult r;
  r.outcome = Outcome::failed;
  r.message = e == Ending::too_slow ? too_slow : unreadable;
  return r;
}

}  // namespace ostrel::statements::sandbox
