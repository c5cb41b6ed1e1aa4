#include "statements/readers.h"
namespace ostrel::statements {
ReadResult read_ofx(std::string_view) { ReadResult r; r.kind = Kind::ofx; r.message = "This kind of file can't be read yet."; return r; }
}
