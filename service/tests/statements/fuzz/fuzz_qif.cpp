// libFuzzer target over the QIF reader alone.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "statements/readers.h"
#include "statements/text.h"

using namespace ostrel::statements;

// Decodes raw input with to_utf8 and passes it to read_qif, skipping what cannot be decoded and
// discarding the result.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto text = to_utf8(std::string_view(reinterpret_cast<const char*>(data), size));
  if (text) (void)read_qif(*text);
  return 0;
}
