#include "common/text.h"

#include <gtest/gtest.h>

#include <limits>

namespace ostrel {
namespace {

TEST(MoneyText, PoundsWithThousandsAndTheTrueMinus) {
  const std::pair<Pence, const char*> cases[] = {
      {0, "£0.00"},
      {5, "£0.05"},
      {99999, "£999.99"},
      {100000, "£1,000.00"},
      {123456, "£1,234.56"},
      {100000000, "£1,000,000.00"},
      {-1200, "\u2212£12.00"},
      {-5, "\u2212£0.05"},
      {-123456789, "\u2212£1,234,567.89"},
      {std::numeric_limits<Pence>::max(), "£92,233,720,368,547,758.07"},
      // No positive counterpart: the magnitude is taken without overflowing.
      {std::numeric_limits<Pence>::min(), "\u2212£92,233,720,368,547,758.08"},
  };
  for (const auto& [pence, text] : cases) EXPECT_EQ(money_text(pence), text) << pence;
}

TEST(Counted, TheSingularOnlyForExactlyOne) {
  EXPECT_EQ(counted(0, "row"), "0 rows");
  EXPECT_EQ(counted(1, "row"), "1 row");
  EXPECT_EQ(counted(2, "thing is", "things are"), "2 things are");
  EXPECT_EQ(counted(1, "thing is", "things are"), "1 thing is");
  EXPECT_EQ(join_and({}), "");
  EXPECT_EQ(join_and({"A"}), "A");
  EXPECT_EQ(join_and({"A", "B"}), "A and B");
  EXPECT_EQ(join_and({"A", "B", "C"}), "A, B and C");
}

}  // namespace
}  // namespace ostrel
