// Review and the AI log with 200 things waiting, against GET /api/me in the same run: a budget of
// 3,000 transactions the AI sorted by itself (3,000 changes in the log), then 200 it may not
// sort alone, so each waits in Review. The three requests go round in turn over one keep-alive
// loopback connection, so whatever else the machine does falls on all of them alike.
//
//   aiwire_review_bench [--rounds N]
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fixture.h"

using ostrel::test::AiBudget;
using ostrel::test::Row;

namespace {

std::string date_of(int day) {  // day 0 = 2024-01-01, 28-day months for simplicity
  int month = day / 28 % 12 + 1, dom = day % 28 + 1, year = 2024 + day / (28 * 12);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, dom);
  return buf;
}

const char* const shops[] = {"CARD PAYMENT TO TESCO STORES 3341", "CARD PAYMENT TO PRET A MANGER", "DD BRITISH GAS",
                             "CARD PAYMENT TO SHELL 2231", "CARD PAYMENT TO AMAZON.CO.UK*2K4JL0", "CARD PAYMENT TO BOOTS 1123",
                             "CARD PAYMENT TO DELIVEROO", "CARD PAYMENT TO ARGOS LTD", "CARD PAYMENT TO NETFLIX.COM"};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 300;
  for (int i = 1; i + 1 < argc; i += 2)
    if (std::string(argv[i]) == "--rounds") rounds = std::atoi(argv[i + 1]);

  AiBudget b;
  b.settings({{"ai_threshold", 0.5}});
  std::vector<Row> known;
  for (int i = 0; i < 3000; ++i)
    known.push_back({i % 5 == 4 ? "Card" : "Current", date_of(i / 9), -(300 + (i * 37) % 9000), shops[i % 9]});
  b.import(known);
  b.settings({{"ai_auto", false}});
  std::vector<Row> waiting;
  for (int i = 0; i < 200; ++i)
    waiting.push_back({"Current", date_of(340 + i / 8), -(500 + i * 13), "CARD PAYMENT TO TESCO STORES " + std::to_string(1000 + i)});
  b.import(waiting);
  const auto count = b.service.get(b.path("/review/count"), b.owner).body["count"].get<int>();
  const auto logged = b.service.get(b.path("/changes?limit=1"), b.owner).body["total"].get<int>();

  httplib::Client client("127.0.0.1", b.service.port());
  client.set_keep_alive(true);
  const httplib::Headers auth = {{"Authorization", "Bearer " + b.owner.bearer}};
  const std::vector<std::pair<const char*, std::string>> requests = {
      {"/api/me", "/api/me"}, {"/review", b.path("/review")}, {"/changes?limit=300", b.path("/changes?limit=300")}};
  std::vector<std::vector<double>> ms(requests.size());
  std::vector<std::size_t> bytes(requests.size());
  for (int round = -5; round < rounds; ++round) {
    for (std::size_t k = 0; k < requests.size(); ++k) {
      auto start = std::chrono::steady_clock::now();
      auto res = client.Get(requests[k].second, auth);
      double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      if (!res || res->status != 200) {
        std::fprintf(stderr, "%s failed\n", requests[k].first);
        return 1;
      }
      bytes[k] = res->body.size();
      if (round >= 0) ms[k].push_back(took);
    }
  }
  std::printf("waiting in Review: %d; changes in the log: %d; %d rounds\n", count, logged, rounds);
  const double me = median(ms[0]);
  bool met = true;
  for (std::size_t k = 0; k < requests.size(); ++k) {
    auto sorted = ms[k];
    std::sort(sorted.begin(), sorted.end());
    const double times = median(ms[k]) / me;
    std::printf("  %-20s p50 %.2f ms  p95 %.2f ms  %5.1f x /api/me  %zu KB\n", requests[k].first, median(ms[k]),
                sorted[sorted.size() * 95 / 100], times, bytes[k] / 1024);
    if (k > 0 && times > 10) met = false;
  }
  std::printf("within 10 x /api/me: %s\n", met ? "met" : "MISSED");
  return met ? 0 : 1;
}
