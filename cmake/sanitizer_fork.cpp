// In every program of the sanitizer build. This compiler's address sanitizer does not guard its
// allocator across fork(): a child forked while another thread holds one of the allocator's
// locks waits for it forever. The service forks its statement readers from a busy process, so
// its children hung now and then under the sanitizers alone. Holding the locks over the fork,
// as later sanitizer runtimes do themselves, hands the child an allocator no one holds.
#include <pthread.h>

namespace __asan {
void asan_mz_force_lock();
void asan_mz_force_unlock();
}  // namespace __asan
namespace __lsan {
void LockThreadRegistry();
void UnlockThreadRegistry();
}  // namespace __lsan
namespace __sanitizer {
void StackDepotLockAll();
void StackDepotUnlockAll();
}  // namespace __sanitizer

namespace {

void before_fork() {
  __lsan::LockThreadRegistry();
  __asan::asan_mz_force_lock();
  __sanitizer::StackDepotLockAll();
}

void after_fork() {
  __sanitizer::StackDepotUnlockAll();
  __asan::asan_mz_force_unlock();
  __lsan::UnlockThreadRegistry();
}

[[maybe_unused]] const int guarded = pthread_atfork(before_fork, after_fork, after_fork);

}  // namespace
