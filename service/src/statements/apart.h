#pragma once
// Reading an uploaded statement in a process of its own. Statement files are hostile input,
// and the OFX and PDF libraries are large C code: a crash, a hang or a runaway allocation there
// must end one import, not the service, and no file may see another file read after it.
//
// The service starts a reader process once: this same program run again with
// `--statement-reader`, so its heap is small and its readers' libraries are loaded and
// relocated. For every file it forks one child from itself, which reads that file alone and
// ends; a child is forked and readied before its file arrives, so a reading does not wait for
// it. The child gets limits on memory and CPU time, may gain no privileges and holds no
// capabilities, keeps no open file but its own, may not make processes or sockets, cannot look
// into other processes, may open none of the user's files (where the kernel has Landlock), and
// writes its result into a descriptor the service gave it. The file goes to the child as a
// sealed memory file, never copied on the way. A reader process that dies is started again for
// the next file.
//
// A process that has started no reader process (other areas' tests, tools) reads each file in
// a child forked from itself: just as safe, but it pays for copying its own memory each time.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "statements/read.h"

namespace ostrel::statements {

struct Limits {
  std::size_t memory = 768u << 20;            // address space the child may add to what it starts with
  int cpu_seconds = 30;                       // processor time
  std::chrono::milliseconds wall{60'000};     // time on the clock, for a child that waits instead
};

// read_statement, in a child process. A child that crashes, runs out of time or dies ends
// `failed` with a sentence that starts "This file couldn't be read."
ReadResult read_statement_apart(std::string_view bytes, std::string_view file_name, const ReadOptions& options,
                                const Limits& limits = {});

// What a reader process reads a file with: read_statement, or a fake in tests.
using ReadFunction = ReadResult (*)(std::string_view bytes, std::string_view file_name, const ReadOptions& options);

// The program's side of main(): a call that runs the reader process answers true here, and
// main then returns run_reader_process(). Before anything else, so the process stays small.
bool is_reader_process(int argc, char** argv);
int run_reader_process(ReadFunction read = read_statement);

// One reader process, started (this program again, from /proc/self/exe) on first use or by
// start(), and again after it dies. Safe to use from several threads: files are read side by
// side, each in its own child.
class ReaderProcess {
 public:
  ReaderProcess() = default;
  ~ReaderProcess();
  ReaderProcess(const ReaderProcess&) = delete;
  ReaderProcess& operator=(const ReaderProcess&) = delete;

  bool start();  // false when it cannot be started
  ReadResult read(std::string_view bytes, std::string_view file_name, const ReadOptions& options,
                  const Limits& limits = {});
  pid_t pid() const;  // 0 while none runs

 private:
  bool start_locked();
  void stop_locked(bool wait = false);
  mutable std::mutex mutex_;
  pid_t pid_ = 0;
  int socket_ = -1;
  unsigned started_ = 0;  // starts so far: tells a reading which one took its file
};

// From now on read_statement_apart goes through one reader process of this program's, which
// starts now. For main(), once.
void start_reader_process();

// A reading in a child forked from this process (the fallback above; the tests give readers
// that crash or hang).
ReadResult read_apart(const std::function<ReadResult()>& read, const Limits& limits = {});

}  // namespace ostrel::statements
