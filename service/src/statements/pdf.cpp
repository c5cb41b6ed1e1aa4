#include "statements/readers.h"
namespace ostrel::statements {
ReadResult read_pdf(std::string_view) { ReadResult r; r.kind = Kind::pdf; r.message = "This kind of file can't be read yet."; return r; }
}
