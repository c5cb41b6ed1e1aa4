#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "lib/signin.h"

using namespace ostrel;

namespace {

const SignInTrust kTrust{"id.ostrel.example", /*service_origin=*/""};

TEST(SignInAddress, SchemeAndHostRule) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://id.ostrel.example/authorize?client_id=x", nullptr},
      {"https://ID.OSTREL.EXAMPLE/authorize", nullptr},
      {"https://id.ostrel.example:8443/x", nullptr},
      // Only the provider's own host: other hosts of the maker's domain are not where a sign-in begins.
      {"https://login.ostrel.example/", "That sign-in address isn't Ostrel ID."},
      {"https://a.id.ostrel.example/", "That sign-in address isn't Ostrel ID."},
      // As the standard reads them: a NUL or a slash in the name refuses it, never shortens it.
      {"https://id.ostrel.example%00.evil.example/", "invalid domain character"},
      {"https://id.ostrel.example%2F.evil.example/", "invalid domain character"},
      {"https://id.ostrel.example@evil.example/", "That sign-in address isn't Ostrel ID."},
      {"https://id\uff0eostrel\uff0eexample/", nullptr},  // full-width dots are dots
      {"http://id.ostrel.example/authorize", "That sign-in address isn't Ostrel ID."},
      {"https://ostrel.example/authorize", "That sign-in address isn't Ostrel ID."},
      {"https://evilostrel.example/", "That sign-in address isn't Ostrel ID."},
      {"https://id.ostrel.example.evil.example/", "That sign-in address isn't Ostrel ID."},
      {"https://127.0.0.1/", "That sign-in address isn't Ostrel ID."},
      {"mailto:id@ostrel.example", "That sign-in address isn't Ostrel ID."},
      {"ostrel://id.ostrel.example/", "That sign-in address isn't Ostrel ID."},
      {"/authorize", "relative URL without a base"},
      {"https://", "empty host"},
      {"https://id.ostrel.example:70000/", "invalid port number"},
  };
  for (const auto& [input, error] : cases) {
    auto checked = check_signin_address(input, kTrust);
    if (error) {
      ASSERT_TRUE(std::holds_alternative<std::string>(checked)) << input;
      EXPECT_EQ(std::get<std::string>(checked), error) << input;
    } else {
      EXPECT_TRUE(std::holds_alternative<Url>(checked)) << input << ": " << std::get<std::string>(checked);
    }
  }
}

// The service's own sign-in pages are trusted by exact origin, plain http on loopback included;
// any other port, scheme or spelling of the host is not.
TEST(SignInAddress, TheServiceOwnOriginToo) {
  const SignInTrust trust{"id.ostrel.example", "http://127.0.0.1:8787"};
  const std::pair<const char*, bool> cases[] = {
      {"http://127.0.0.1:8787/id/authorize?client_id=ostrel-budget", true},
      {"https://id.ostrel.example/authorize", true},
      {"http://127.0.0.1:8788/id/authorize", false},
      {"https://127.0.0.1:8787/id/authorize", false},
      {"http://localhost:8787/id/authorize", false},
      {"http://127.0.0.1/id/authorize", false},
      {"http://id.ostrel.example/authorize", false},
  };
  for (const auto& [input, allowed] : cases) {
    auto checked = check_signin_address(input, trust);
    EXPECT_EQ(std::holds_alternative<Url>(checked), allowed) << input;
  }
  // Without a service origin nothing on loopback is trusted.
  EXPECT_TRUE(std::holds_alternative<std::string>(
      check_signin_address("http://127.0.0.1:8787/id/authorize", kTrust)));
}

// Window operations that record what the flow asked for. close_signin behaves as the real shell
// does: the old window is destroyed at once and its destroyed handler runs.
class FakeWindows : public SignInWindows {
 public:
  std::vector<std::shared_ptr<ReplySlot>> opened;
  std::shared_ptr<ReplySlot> live;
  int closes = 0;
  bool fail_open = false;

  void close_signin() override {
    ++closes;
    if (live) on_signin_destroyed(*live);
    live.reset();
  }
  std::optional<std::string> open_signin(const Url&, std::shared_ptr<ReplySlot> slot) override {
    if (fail_open) return "cannot create the sign-in window";
    opened.push_back(slot);
    live = slot;
    return std::nullopt;
  }
};

std::shared_ptr<Reply> start(FakeWindows& windows, const char* url = "https://id.ostrel.example/authorize") {
  auto started = begin_sign_in(url, kTrust, windows);
  return std::get<std::shared_ptr<Reply>>(started);
}

TEST(SignInFlow, CallbackThenDestroySendsOneSuccess) {
  FakeWindows windows;
  auto reply = start(windows);
  int close_requests = 0;
  auto decision = on_signin_navigation("http://127.0.0.1:53684/callback?code=c1&state=s1", *windows.live,
                                       [&] { ++close_requests; });
  EXPECT_EQ(decision, Navigation::Refuse);
  EXPECT_EQ(close_requests, 1);
  windows.close_signin();  // the scheduled close; its destroyed handler finds the slot empty
  auto outcome = reply->wait();
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.text, "http://127.0.0.1:53684/callback?code=c1&state=s1");
}

TEST(SignInFlow, DestroyFirstCancels) {
  FakeWindows windows;
  auto reply = start(windows);
  EXPECT_EQ(reply->try_get(), std::nullopt);
  windows.close_signin();
  auto outcome = reply->wait();
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.text, "Sign-in was cancelled.");
  // A callback arriving after the window is gone changes nothing.
  EXPECT_FALSE(windows.opened[0]->answer({true, "late"}));
  EXPECT_EQ(reply->wait().text, "Sign-in was cancelled.");
}

TEST(SignInFlow, SecondCallCancelsTheFirstAndStaysLive) {
  FakeWindows windows;
  auto first = start(windows);
  auto second = start(windows);
  EXPECT_EQ(windows.opened.size(), 2u);
  EXPECT_EQ(first->wait().text, "Sign-in was cancelled.");
  EXPECT_EQ(second->try_get(), std::nullopt);
  on_signin_navigation("http://127.0.0.1:53684/callback?code=c2", *windows.live, [] {});
  EXPECT_EQ(second->wait().text, "http://127.0.0.1:53684/callback?code=c2");
}

TEST(SignInFlow, RefusedAddressesOpenNothingAndTouchNothing) {
  FakeWindows windows;
  auto live = start(windows);
  for (const char* url : {"http://id.ostrel.example/", "https://ostrel.example/", "not a url"}) {
    auto started = begin_sign_in(url, kTrust, windows);
    EXPECT_TRUE(std::holds_alternative<std::string>(started)) << url;
  }
  EXPECT_EQ(windows.opened.size(), 1u);
  EXPECT_EQ(windows.closes, 1);  // only the first call's own step
  EXPECT_EQ(live->try_get(), std::nullopt);
}

TEST(SignInFlow, FailedWindowRejectsWithItsText) {
  FakeWindows windows;
  windows.fail_open = true;
  auto started = begin_sign_in("https://id.ostrel.example/", kTrust, windows);
  EXPECT_EQ(std::get<std::string>(started), "cannot create the sign-in window");
}

TEST(SignInFlow, DroppedSlotCancelsAWaitingThread) {
  auto reply = std::make_shared<Reply>();
  auto slot = std::make_shared<ReplySlot>(reply);
  Outcome outcome{true, ""};
  std::thread waiter([&] { outcome = reply->wait(); });
  slot.reset();
  waiter.join();
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.text, "Sign-in was cancelled.");
}

TEST(SignInFlow, ExactlyOneOfManyRacingAnswersWins) {
  auto reply = std::make_shared<Reply>();
  ReplySlot slot(reply);
  std::atomic<int> winners = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] { winners += slot.answer({i % 2 == 0, std::to_string(i)}); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(winners, 1);
}

// The window's first address is checked again as the web view reads it; later hops may go anywhere
// the window's policy allows.
TEST(SignInFlow, FirstNavigationMustBeATrustedAddress) {
  const SignInTrust trust{"id.ostrel.example", "http://127.0.0.1:8787"};
  for (const char* first : {"https://id.ostrel.example/authorize", "http://127.0.0.1:8787/id/authorize"}) {
    auto reply = std::make_shared<Reply>();
    ReplySlot slot(reply);
    int closes = 0;
    EXPECT_EQ(on_signin_navigation(first, slot, [&] { ++closes; }, trust, true), Navigation::Allow) << first;
    EXPECT_EQ(on_signin_navigation("https://accounts.elsewhere.example/", slot, [&] { ++closes; }, trust),
              Navigation::Allow);
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(reply->try_get(), std::nullopt);
  }
  for (const char* first : {"https://accounts.elsewhere.example/", "https://login.ostrel.example/", "about:blank",
                            "http://127.0.0.1:53684/callback?code=c"}) {
    auto reply = std::make_shared<Reply>();
    ReplySlot slot(reply);
    int closes = 0;
    EXPECT_EQ(on_signin_navigation(first, slot, [&] { ++closes; }, trust, true), Navigation::Refuse) << first;
    EXPECT_EQ(closes, 1) << first;
    auto outcome = reply->try_get();
    ASSERT_TRUE(outcome) << first;
    EXPECT_FALSE(outcome->ok);
    EXPECT_EQ(outcome->text, "That sign-in address isn't Ostrel ID.");
  }
}

TEST(SignInFlow, HookLeavesOtherNavigationsToThePolicy) {
  auto reply = std::make_shared<Reply>();
  ReplySlot slot(reply);
  int closes = 0;
  EXPECT_EQ(on_signin_navigation("https://id.ostrel.example/login", slot, [&] { ++closes; }), Navigation::Allow);
  EXPECT_EQ(on_signin_navigation("mailto:help@ostrel.example", slot, [&] { ++closes; }), Navigation::OpenExternally);
  EXPECT_EQ(on_signin_navigation("file:///etc/passwd", slot, [&] { ++closes; }), Navigation::Refuse);
  EXPECT_EQ(closes, 0);
  EXPECT_EQ(reply->try_get(), std::nullopt);
}

}  // namespace
