#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "lib/context_menu.h"
#include "lib/local_service.h"
#include "lib/private_dir.h"

using namespace ostrel;

namespace {

TEST(LoopbackOrigin, OnlyPlainHttpOnIpv4LoopbackWithAPort) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://127.0.0.1:8787", "http://127.0.0.1:8787"},
      {"http://127.0.0.1:8787/", "http://127.0.0.1:8787"},
      {"http://127.9.8.7:1", "http://127.9.8.7:1"},
      {"https://127.0.0.1:8787", nullptr},
      {"http://localhost:8787", nullptr},
      {"http://10.0.0.1:8787", nullptr},
      {"http://127.0.0.1", nullptr},
      {"http://127.0.0.1:0", nullptr},
      {"http://127.0.0.1:65536", nullptr},
      {"http://127.0.0.256:80", nullptr},
      {"http://127.0.0:80", nullptr},
      {"https://budget.example", nullptr},
  };
  for (const auto& [text, expected] : cases) {
    auto origin = loopback_origin(text);
    if (expected)
      EXPECT_EQ(origin ? origin->serialize() : "none", expected) << text;
    else
      EXPECT_FALSE(origin) << text;
  }
}

// Rows as the kernel writes them: 127.0.0.1 is 0100007F, port 8787 is 2253, LISTEN is 0A.
constexpr char kHeading[] =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
std::string tcp_row(const char* local, const char* state, unsigned uid) {
  return std::string("   0: ") + local + " 00000000:0000 " + state + " 00000000:00000000 00:00000000 00000000  " +
         std::to_string(uid) + "        0 12345 1 0000000000000000 100 0 0 10 0\n";
}

TEST(PortOwner, TellsFreeMineAndAnotherUsers) {
  const LoopbackOrigin origin{"127.0.0.1", 8787};
  struct Case {
    const char* what;
    std::string tcp, tcp6;
    PortOwner expected;
  } cases[] = {
      {"nothing listens", kHeading, kHeading, PortOwner::Free},
      {"mine on the address", kHeading + tcp_row("0100007F:2253", "0A", 1000), kHeading, PortOwner::Mine},
      {"another user's on the address", kHeading + tcp_row("0100007F:2253", "0A", 1001), kHeading, PortOwner::Other},
      {"another user's on every address", kHeading + tcp_row("00000000:2253", "0A", 0), kHeading, PortOwner::Other},
      {"another user's IPv6 wildcard", kHeading, kHeading + tcp_row("00000000000000000000000000000000:2253", "0A", 7),
       PortOwner::Other},
      {"mine, mapped into IPv6", kHeading, kHeading + tcp_row("0000000000000000FFFF00000100007F:2253", "0A", 1000),
       PortOwner::Mine},
      {"a connection, not a listener", kHeading + tcp_row("0100007F:2253", "01", 1001), kHeading, PortOwner::Free},
      {"another port", kHeading + tcp_row("0100007F:2254", "0A", 1001), kHeading, PortOwner::Free},
      {"another loopback address", kHeading + tcp_row("0200007F:2253", "0A", 1001), kHeading, PortOwner::Free},
      {"unreadable tables", "", "", PortOwner::Free},
  };
  for (const auto& c : cases) EXPECT_EQ(port_owner(c.tcp, c.tcp6, origin, 1000), c.expected) << c.what;
}

TEST(BackgroundService, UsedOnlyWhenItsFileNamesALoopbackPortOfThisUsers) {
  // 43859 is AB53 in the kernel's hex.
  const std::string mine = kHeading + tcp_row("0100007F:AB53", "0A", 1000);
  const std::string theirs = kHeading + tcp_row("0100007F:AB53", "0A", 1001);
  struct Case {
    const char* what;
    const char* file;
    std::string tcp;
    const char* expected;
  } cases[] = {
      {"its own port, as the service writes it", "http://127.0.0.1:43859\n", mine, "http://127.0.0.1:43859"},
      {"no file", "", mine, nullptr},
      {"gone: nothing listens there", "http://127.0.0.1:43859\n", kHeading, nullptr},
      {"another user's listener on the port", "http://127.0.0.1:43859\n", theirs, nullptr},
      {"not loopback", "http://10.0.0.1:43859\n", mine, nullptr},
      {"not an origin", "127.0.0.1:43859", mine, nullptr},
  };
  for (const auto& c : cases) {
    auto found = background_origin(c.file, c.tcp, kHeading, 1000);
    EXPECT_EQ(found ? found->serialize() : "none", c.expected ? c.expected : "none") << c.what;
  }
}

TEST(ServiceProgram, BesideThisProgramThenTheBuildTreeThenInstalled) {
  auto found = service_candidates("/opt/build/desktop/ostrel-budget", "/usr/bin", "ostrel-budget-service");
  std::vector<std::filesystem::path> expected{"/opt/build/desktop/ostrel-budget-service",
                                              "/opt/build/service/ostrel-budget-service", "/usr/bin/ostrel-budget-service"};
  EXPECT_EQ(found, expected);
}

TEST(ServiceOutput, ReadsTheListeningLineAndErrorSentences) {
  EXPECT_EQ(listening_port("ostrel-budget-service: listening on http://127.0.0.1:8787, data in /d"), 8787);
  EXPECT_EQ(listening_port("ostrel-budget-service: listening on http://[::1]:9000, data in /d (x)"), 9000);
  EXPECT_EQ(listening_port("ostrel-budget-service: stopping"), std::nullopt);
  EXPECT_EQ(service_error_sentence("ostrel-budget-service: cannot listen on 127.0.0.1:8787 (is the port free?).\n",
                                   "ostrel-budget-service"),
            "Cannot listen on 127.0.0.1:8787 (is the port free?).");
  EXPECT_EQ(service_error_sentence("Segmentation fault", "ostrel-budget-service"), "Segmentation fault");
}

TEST(PrivateDir, MakesNewFoldersPrivateAndMendsOldOnes) {
  namespace fs = std::filesystem;
  char pattern[] = "/tmp/ostrel-private-XXXXXX";
  fs::path root = mkdtemp(pattern);
  auto mode = [](const fs::path& p) {
    struct stat st{};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
  };
  // New, with a missing parent.
  ASSERT_FALSE(make_private_dir(root / "data" / "ostrel-budget"));
  EXPECT_EQ(mode(root / "data" / "ostrel-budget"), 0700u);

  // Old: an open folder with world-readable storage inside.
  fs::path old = root / "old";
  fs::create_directories(old / "localstorage");
  std::ofstream(old / "localstorage" / "token.sqlite3") << "secret";
  ::chmod(old.c_str(), 0755);
  ::chmod((old / "localstorage").c_str(), 0755);
  ::chmod((old / "localstorage" / "token.sqlite3").c_str(), 0644);
  ASSERT_FALSE(make_private_dir(old));
  EXPECT_EQ(mode(old), 0700u);
  EXPECT_EQ(mode(old / "localstorage"), 0700u);
  EXPECT_EQ(mode(old / "localstorage" / "token.sqlite3"), 0600u);

  // A file where the folder should be is a sentence, not a crash.
  std::ofstream(root / "file") << "x";
  EXPECT_TRUE(make_private_dir(root / "file"));
  fs::remove_all(root);
}

TEST(ContextMenu, EditingEntriesInFieldsAndCopyElsewhere) {
  const MenuEntry editing[] = {MenuEntry::Cut, MenuEntry::Paste, MenuEntry::PastePlainText, MenuEntry::Delete,
                               MenuEntry::SelectAll, MenuEntry::InsertEmoji, MenuEntry::SpellingGuess,
                               MenuEntry::NoGuessesFound, MenuEntry::IgnoreSpelling, MenuEntry::LearnSpelling};
  for (auto entry : editing) {
    EXPECT_TRUE(keep_menu_entry(entry, true)) << static_cast<int>(entry);
    EXPECT_FALSE(keep_menu_entry(entry, false)) << static_cast<int>(entry);
  }
  EXPECT_TRUE(keep_menu_entry(MenuEntry::Copy, false));
  EXPECT_TRUE(keep_menu_entry(MenuEntry::Copy, true));
  EXPECT_FALSE(keep_menu_entry(MenuEntry::Other, false));
  EXPECT_FALSE(keep_menu_entry(MenuEntry::Other, true));
}

}  // namespace
