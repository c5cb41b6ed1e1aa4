// libFuzzer target over the PDF reader through the real poppler, in this process under the
// sanitizers: opening the document, its pages' text as laid out, and the line-layout reader.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "statements/readers.h"

using namespace ostrel::statements;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)read_pdf(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
