#pragma once
// What a process that reads one statement file does to itself before it sees the file, and how
// its end is told. Shared by the reader process's children and the fallback that forks from
// the caller. Internal to the statements library.
#include <sys/types.h>

#include <cstddef>
#include <string_view>

#include "statements/apart.h"
#include "statements/read.h"

namespace ostrel::statements::sandbox {

// May gain no privileges and holds none, cannot be looked into by other processes, dies with
// `parent` (ends at once if it is already gone), writes no core and no file larger than a
// result can be, keeps no descriptor but 0-2 and `keep`, and may open none of the user's files
// (only the system's, its own /proc entries and the temporary folder).
void first_steps(pid_t parent, int keep);
// The system calls a reader never needs fail from now on (a seccomp filter).
void deny_what_a_reader_never_needs();
// Processor time and address space, counted from what the process has used and holds now.
void limit(const Limits& limits);

bool write_all(int fd, std::string_view bytes);

// How a reading child ended, from its wait status. The reader process answers with the
// ending's number, after taken_byte once a child has the file.
enum class Ending { read, damaged, too_slow };
inline constexpr int taken_byte = 't';
Ending ending_of(int wait_status);
ReadResult failed(Ending e);  // the sentence for `damaged` or `too_slow`

}  // namespace ostrel::statements::sandbox
