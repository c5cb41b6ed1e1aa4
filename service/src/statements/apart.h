#pragma once
// Reading an uploaded statement in a child process of its own. Statement files are hostile input,
// and the OFX and PDF libraries are large C code: a crash, a hang or a runaway allocation there
// must end one import, not the service. The child gets limits on memory and CPU time, may gain
// no privileges, keeps no open file of the service, and sends its result back over a pipe.
#include <chrono>
#include <cstddef>
#include <functional>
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

// The same for any reading (the tests give readers that crash or hang).
ReadResult read_apart(const std::function<ReadResult()>& read, const Limits& limits = {});

// The compact form a result crosses the pipe in.
std::string encode_result(const ReadResult& r);
std::optional<ReadResult> decode_result(std::string_view bytes);

}  // namespace ostrel::statements
