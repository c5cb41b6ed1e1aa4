// Sign-in benchmark: one Argon2id password check, and a whole sign-in through the built-in
// provider's pages (authorize, sign in with the password, the code back, the code redeemed for a
// session) against the real program.
//
//   ostrel-signin-bench PATH-TO-ostrel-budget-service [--runs N]
#include <sodium.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "../common/service.h"
#include <nlohmann/json.hpp>

#include "auth/oidc.h"
#include "auth/password.h"
#include "auth/tokens.h"

namespace {

using Clock = std::chrono::steady_clock;

// This thread's processor time: what a check costs whatever else the machine is doing.
double cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Jar {
  std::string cookies;
  void take(const httplib::Result& r) {
    for (std::size_t i = 0, n = r->get_header_value_count("Set-Cookie"); i < n; ++i) {
      auto c = r->get_header_value("Set-Cookie", i);
      cookies += (cookies.empty() ? "" : "; ") + c.substr(0, c.find(';'));
    }
  }
};

std::string csrf_of(const std::string& body) {
  std::smatch m;
  static const std::regex re("name=\"csrf\" value=\"([^\"]+)\"");
  return std::regex_search(body, m, re) ? m[1].str() : "";
}

void report(const char* what, std::vector<double> ms) {
  auto p50 = ostrel::bench::percentile(ms, 0.5);
  std::printf("%-40s runs %zu  min %.0f ms  p50 %.0f ms  max %.0f ms\n", what, ms.size(), ms.front(),
              p50, ms.back());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: ostrel-signin-bench PATH-TO-ostrel-budget-service [--runs N]\n");
    return 2;
  }
  int runs = 15;
  for (int i = 2; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--runs") runs = std::stoi(argv[++i]);
  if (sodium_init() < 0) return 1;
  using namespace ostrel;

  std::vector<double> checks;
  std::vector<double> check_cpu;
  auto hash = auth::hash_password("a long enough password");
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    double cpu = cpu_ms();
    if (!auth::check_password("a long enough password", hash)) return 1;
    check_cpu.push_back(cpu_ms() - cpu);
    checks.push_back(ms_since(start));
  }
  std::printf("Argon2id: opslimit %llu, memlimit %zu MiB\n", auth::password_ops,
              auth::password_memory >> 20);
  report("password check", checks);
  report("password check, processor time", check_cpu);

  // The settings either side of the chosen one, so the choice can be seen against them.
  for (unsigned long long ops : {auth::password_ops - 1, auth::password_ops + 1}) {
    char other[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(other, "a long enough password", 22, ops, auth::password_memory,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
      return 1;
    std::vector<double> cpu_times;
    for (int i = 0; i < runs; ++i) {
      double cpu = cpu_ms();
      if (crypto_pwhash_str_verify(other, "a long enough password", 22) != 0) return 1;
      cpu_times.push_back(cpu_ms() - cpu);
    }
    std::string what = "  at opslimit " + std::to_string(ops) + ", processor time";
    report(what.c_str(), cpu_times);
  }

  char dir[] = "/tmp/ostrel-signin-bench-XXXXXX";
  std::filesystem::path data = mkdtemp(dir);
  std::vector<double> signins;
  {
    bench::Service service(argv[1], data / "data");
    httplib::Client http("127.0.0.1", service.port());
    const std::string callback = "http://127.0.0.1:53684/callback";
    auto authorize = [&](const std::string& challenge) {
      return "/id/authorize?client_id=ostrel-budget&redirect_uri=" + auth::url_encode(callback) +
             "&response_type=code&scope=openid&code_challenge=" + challenge +
             "&code_challenge_method=S256&state=s";
    };
    // The account, made once.
    {
      Jar jar;
      auto page = http.Get(authorize(auth::pkce_challenge(auth::random_token(32))));
      jar.take(page);
      httplib::Headers h{{"Cookie", jar.cookies}};
      httplib::Params form;
      form.emplace("csrf", csrf_of(page->body));
      form.emplace("name", "Bench");
      form.emplace("email", "bench@example.com");
      form.emplace("password", "a long enough password");
      form.emplace("continue", "/id/account");
      auto made = http.Post("/id/create-account", h, form);
      if (!made || made->status != 303) return 1;
    }
    for (int i = 0; i < runs; ++i) {
      auto verifier = auth::random_token(32);
      auto start = Clock::now();
      Jar jar;
      auto page = http.Get(authorize(auth::pkce_challenge(verifier)));
      jar.take(page);
      httplib::Params form;
      form.emplace("csrf", csrf_of(page->body));
      form.emplace("email", "bench@example.com");
      form.emplace("password", "a long enough password");
      form.emplace("continue", authorize(auth::pkce_challenge(verifier)));
      auto signed_in = http.Post("/id/sign-in", httplib::Headers{{"Cookie", jar.cookies}}, form);
      if (!signed_in || signed_in->status != 303) return 1;
      jar.take(signed_in);
      auto back = http.Get(signed_in->get_header_value("Location"), httplib::Headers{{"Cookie", jar.cookies}});
      auto location = back->get_header_value("Location");
      auto code = location.substr(location.find("code=") + 5);
      code = code.substr(0, code.find('&'));
      nlohmann::json body = {{"code", code}, {"verifier", verifier}, {"redirect_uri", callback},
                             {"device", "bench"}};
      auto token = http.Post("/api/auth/app", body.dump(), "application/json");
      if (!token || token->status != 200) return 1;
      signins.push_back(ms_since(start));
    }
  }
  std::filesystem::remove_all(data);
  report("whole sign-in (4 requests)", signins);
  return 0;
}
