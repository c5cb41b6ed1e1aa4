// libFuzzer target over the OFX reader through the real libofx, in this process under the
// sanitizers (the service reads files in a child; here the reader itself is the target). A few
// input bytes choose the account number asked for, so the several-accounts path is walked too.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "statements/readers.h"

using namespace ostrel::statements;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  ReadOptions options;
  if (data[0] & 1) options.account_number = "12345678";
  (void)read_ofx(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1), options);
  return 0;
}
