// libFuzzer target over the delimited-text reader alone: its own reading, a user's column choice
// (direction column included) and a remembered layout, all taken from the input's first bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "statements/readers.h"
#include "statements/text.h"

using namespace ostrel::statements;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 5, size - 5);
  auto text = to_utf8(bytes);
  if (!text) return 0;
  ReadOptions options;
  options.credit_card = data[4] & 1;
  auto first = read_csv(*text, options);
  Mapping m;
  m.date = data[0] % 6;
  m.date_format = static_cast<DateFormat>(data[1] % 3);
  if (data[2] & 1) m.amount = data[2] % 7;
  else {
    m.debit = data[2] % 7;
    m.credit = data[3] % 7;
  }
  m.balance = data[3] & 8 ? std::optional<int>(data[3] % 5) : std::nullopt;
  m.direction = data[4] & 2 ? std::optional<int>(data[4] % 6) : std::nullopt;
  m.invert = data[3] & 16;
  options.layouts.push_back({first.signature, m});
  (void)read_csv(*text, options);
  options.layouts.clear();
  options.mapping = m;
  (void)read_csv(*text, options);
  return 0;
}
