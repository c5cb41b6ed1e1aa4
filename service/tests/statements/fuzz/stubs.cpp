// The fuzz build leaves out the library-backed readers (libofx, poppler).
#include "statements/readers.h"

namespace ostrel::statements {
ReadResult read_ofx(std::string_view, const ReadOptions&) { return {}; }
ReadResult read_pdf(std::string_view) { return {}; }
}  // namespace ostrel::statements
