#include <gtest/gtest.h>

#include "lib/policy.h"

using namespace ostrel;

namespace {

const PageOrigin kOrigin{"ostrel", "localhost"};

TEST(MainWindowNavigation, FollowsTheTable) {
  const std::pair<const char*, Navigation> cases[] = {
      {"ostrel://localhost/index.html", Navigation::Allow},
      {"ostrel://localhost/#/home", Navigation::Allow},
      {"data:text/html,<p>x</p>", Navigation::Allow},
      {"blob:ostrel://localhost/1234", Navigation::Allow},
      {"about:blank", Navigation::Allow},
      {"http://localhost:5173/", Navigation::Allow},
      {"https://LOCALHOST/x", Navigation::Allow},
      {"https://ostrel.example/privacy", Navigation::OpenExternally},
      {"http://127.0.0.1:8787/", Navigation::OpenExternally},
      {"mailto:help@ostrel.example", Navigation::OpenExternally},
      {"file:///etc/passwd", Navigation::Refuse},
      {"tel:+441234", Navigation::Refuse},
      {"javascript:alert(1)", Navigation::Refuse},
      {"other://localhost/", Navigation::Refuse},
      {"not an address", Navigation::Refuse},
      // Not localhost: the parser once cut the name at the NUL and allowed it.
      {"http://localhost%C2%AD%00.evil.com/", Navigation::Refuse},
      {"http://localhost%00.evil.com/", Navigation::Refuse},
      {"http://local\u00ADhost/", Navigation::Allow},  // a soft hyphen is no part of a name
  };
  for (const auto& [target, expected] : cases) EXPECT_EQ(main_window_navigation(target, kOrigin), expected) << target;
}

TEST(SignInWindowNavigation, FollowsTheTable) {
  const std::pair<const char*, Navigation> cases[] = {
      {"http://127.0.0.1:53684/callback?code=abc&state=xyz", Navigation::Callback},
      {"http://127.0.0.1:53684/callback", Navigation::Callback},
      {"http://127.0.0.1:53684/callbackextra?x", Navigation::Callback},  // a plain prefix test
      {"http://127.0.0.1:53684/callback?error=access_denied&error_description=no", Navigation::Callback},
      {"http://127.0.0.1:53685/callback", Navigation::OpenExternally},
      {"http://localhost:53684/callback", Navigation::OpenExternally},
      {"https://id.ostrel.example/login", Navigation::Allow},
      {"https://accounts.elsewhere.example/", Navigation::Allow},
      {"about:blank", Navigation::Allow},
      {"data:text/html,x", Navigation::Allow},
      {"blob:https://id.ostrel.example/1", Navigation::Allow},
      {"http://id.ostrel.example/", Navigation::OpenExternally},
      {"mailto:help@ostrel.example", Navigation::OpenExternally},
      {"file:///etc/passwd", Navigation::Refuse},
      {"ostrel://localhost/index.html", Navigation::Refuse},
      {"custom-app://open", Navigation::Refuse},
  };
  for (const auto& [target, expected] : cases) EXPECT_EQ(signin_window_navigation(target), expected) << target;
}

TEST(SignInWindowNavigation, KeepsTheServiceOwnPages) {
  const std::pair<const char*, Navigation> cases[] = {
      {"http://127.0.0.1:8787/id/sign-in", Navigation::Allow},
      {"http://127.0.0.1:8787/id/authorize?client_id=x", Navigation::Allow},
      {"http://127.0.0.1:53684/callback?code=c", Navigation::Callback},
      {"http://127.0.0.1:8788/id/sign-in", Navigation::OpenExternally},
      {"http://localhost:8787/id/sign-in", Navigation::OpenExternally},
  };
  for (const auto& [target, expected] : cases)
    EXPECT_EQ(signin_window_navigation(target, "http://127.0.0.1:8787"), expected) << target;
}

TEST(OpenExternal, HandsOnlyWebAndMailAddresses) {
  EXPECT_TRUE(may_open_externally("https://ostrel.example/"));
  EXPECT_TRUE(may_open_externally("HTTP://example.com"));
  EXPECT_TRUE(may_open_externally("mailto:a@b.example"));
  EXPECT_FALSE(may_open_externally("file:///etc/passwd"));
  EXPECT_FALSE(may_open_externally("javascript:alert(1)"));
  EXPECT_FALSE(may_open_externally("not a url"));
  EXPECT_FALSE(may_open_externally("https://"));
}

TEST(FileNameFilter, RemovesTheNineCharactersOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"report: 2025/03?.csv", "report 202503.csv"},
      {"\"*/:<>?\\|", ""},
      {"Spending – März 2025.csv", "Spending – März 2025.csv"},
      {"..hidden name.txt", "..hidden name.txt"},
      {"", ""},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(filter_file_name(name), expected) << name;
}

}  // namespace
