// The AI's pass over a 1,000-transaction import on the real program's database: a year of
// categorised history first, then one import of 1,000 new rows across two accounts, timed from
// the ledger's event to the end of the pass. Run by hand (see bench/README.md).
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "fixture.h"

using ostrel::test::AiBudget;
using ostrel::test::Row;

namespace {

struct Merchant {
  const char* text;
  const char* category;
  long long pence;
};

const std::vector<Merchant> merchants = {
    {"CARD PAYMENT TO TESCO STORES 3341", "Groceries", 4200},
    {"CARD PAYMENT TO SAINSBURYS S/MKTS", "Groceries", 3100},
    {"CARD PAYMENT TO PRET A MANGER", "Eating out", 650},
    {"CARD PAYMENT TO COSTA COFFEE", "Eating out", 420},
    {"DD BRITISH GAS", "Energy", 9000},
    {"DD THAMES WATER", "Water", 3500},
    {"CARD PAYMENT TO SHELL 2231", "Transport", 5500},
    {"CARD PAYMENT TO TFL TRAVEL CH", "Transport", 280},
    {"CARD PAYMENT TO AMAZON.CO.UK*2K4JL0", "Shopping", 2299},
    {"CARD PAYMENT TO BOOTS 1123", "Personal care", 899},
    {"CARD PAYMENT TO DELIVEROO", "Takeaways", 2450},
    {"CARD PAYMENT TO CORNER CAFE LOCAL", "Eating out", 780},
    {"CARD PAYMENT TO ARGOS LTD", "Household", 1599},
    {"CARD PAYMENT TO NETFLIX.COM", "Subscriptions", 1099},
};

std::string date_of(int day) {  // day 0 = 2024-01-01, 28-day months for simplicity
  int month = day / 28 % 12 + 1, dom = day % 28 + 1, year = 2024 + day / (28 * 12);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, dom);
  return buf;
}

std::vector<Row> rows(int count, int first_day, bool categorised) {
  std::vector<Row> out;
  for (int i = 0; i < count; ++i) {
    const auto& m = merchants[(i * 7 + i / 3) % merchants.size()];
    Row r{i % 5 == 4 ? "Card" : "Current", date_of(first_day + i / 4), -(m.pence + (i % 13) * 17),
          m.text};
    if (categorised) r.category = m.category;
    out.push_back(r);
  }
  return out;
}

}  // namespace

int main() {
  AiBudget b;
  b.add(rows(1000, 0, true));  // a year of history the user has sorted
  std::vector<double> runs;
  for (int round = 0; round < 3; ++round) {
    auto ids = b.add(rows(1000, 400 + round * 300, false));
    auto start = std::chrono::steady_clock::now();
    b.run(ids);
    runs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  auto review = b.service.get(b.path("/review"), b.owner).body;
  std::printf("AI pass over a 1,000-transaction import (history 1,000, then 2,000, then 3,000):\n");
  for (size_t i = 0; i < runs.size(); ++i) std::printf("  run %zu: %.0f ms\n", i + 1, runs[i]);
  std::printf("  waiting in Review afterwards: %d\n", review["count"].get<int>());
  return 0;
}
