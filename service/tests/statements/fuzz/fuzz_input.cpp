// libFuzzer target over the service's JSON body readers: any bytes as a request body, then
// every kind of field read from it as the handlers read theirs. A refusal must be a sentence,
// and a value read must keep the rule it was read with.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/date.h"
#include "http/input.h"

using namespace ostrel;
using namespace ostrel::http;

namespace {

void must(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto body = json::parse(std::string_view(reinterpret_cast<const char*>(data), size), nullptr, false);
  if (body.is_discarded()) return 0;
  for (const char* key : {"name", "amount", "date", "kind", "on", "id", "ratio", ""}) {
    Input in(body);
    auto text = in.text(key, "The name", {.max = 20});
    if (in.ok()) must(utf8_length(text).value_or(99) <= 20 && !text.empty());
    Input in2(body);
    auto n = in2.integer(key, "The amount", -largest_pence, largest_pence);
    if (in2.ok()) must(n >= -largest_pence && n <= largest_pence);
    Input in3(body);
    auto d = in3.date(key, "The date");
    if (in3.ok()) must(parse_date(d).has_value());
    Input in4(body);
    auto k = in4.one_of(key, "The kind", {"current", "savings"});
    if (in4.ok()) must(k == "current" || k == "savings");
    Input in5(body);
    auto r = in5.number(key, "The ratio", 0.5, 0.99);
    if (in5.ok()) must(r >= 0.5 && r <= 0.99);
    Input in6(body);
    auto id = in6.id_or_null(key, "The account");
    if (in6.ok() && id) must(*id > 0);
    Input in7(body);
    (void)in7.optional_text(key, "The note", {.allow_empty = true, .max = 1000});
    (void)in7.optional_boolean(key, "Whether it is on");
    (void)in7.boolean(key, "Whether it is on");
    for (const auto* each : {&in, &in2, &in3, &in4, &in5, &in6, &in7}) {
      if (each->ok()) continue;
      const auto& sentence = each->refusal().body["error"];
      must(sentence.is_string() && !sentence.get<std::string>().empty());
    }
  }
  return 0;
}
