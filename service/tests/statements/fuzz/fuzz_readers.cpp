// libFuzzer target over the readers that parse untrusted text by hand: delimited text (with and
// without a user's column choice), QIF and the PDF line-layout reader.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "statements/readers.h"
#include "statements/text.h"

using namespace ostrel::statements;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto text = to_utf8(bytes);
  if (!text) return 0;
  ReadOptions options;
  (void)read_csv(*text, options);
  if (size >= 4) {
    // A column choice taken from the first bytes, as a user's answer could be anything.
    Mapping m;
    m.date = data[0] % 6;
    m.date_format = static_cast<DateFormat>(data[1] % 3);
    if (data[2] & 1) m.amount = data[2] % 7;
    else {
      m.debit = data[2] % 7;
      m.credit = data[3] % 7;
    }
    m.balance = data[3] & 8 ? std::optional<int>(data[3] % 5) : std::nullopt;
    m.invert = data[3] & 16;
    options.mapping = m;
    (void)read_csv(*text, options);
  }
  (void)read_qif(*text);
  (void)read_pdf_text(*text);
  return 0;
}
