#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "lib/bridge.h"
#include "lib/permissions.h"

using namespace ostrel;
using nlohmann::json;

namespace {

BridgeCall call_of(const char* text) { return std::get<BridgeCall>(parse_bridge_message(text)); }

TEST(Permissions, OnlyTheClientsOwnPagesInTheMainWindowMayCall) {
  const PageOrigin origin{"ostrel", "localhost"};
  const char* own = "ostrel://localhost/index.html#/home";
  for (auto command : bridge_commands()) {
    EXPECT_EQ(command_refusal("main", command, own, origin), std::nullopt) << command;
    for (const char* other : {"signin", "", "Main", "main2"}) {
      auto refusal = command_refusal(other, command, own, origin);
      ASSERT_TRUE(refusal) << other << " " << command;
      EXPECT_TRUE(refusal->ends_with("not allowed by ACL")) << *refusal;
    }
    // Pages the main window may show that are not the client's own get nothing.
    for (const char* page : {"http://localhost:8000/", "https://localhost/", "ostrel://elsewhere/",
                             "about:blank", "data:text/html,x", ""}) {
      auto refusal = command_refusal("main", command, page, origin);
      ASSERT_TRUE(refusal) << page << " " << command;
      EXPECT_TRUE(refusal->ends_with("not allowed by ACL")) << *refusal;
    }
  }
  EXPECT_EQ(command_refusal("main", "delete_everything", own, origin), "Command delete_everything not found");
  EXPECT_EQ(command_refusal("main", "APP_INFO", own, origin), "Command APP_INFO not found");
  EXPECT_EQ(allow_permission("open_external"), "allow-open-external");
}

TEST(BridgeMessage, ParsesAndRefusesMalformedInput) {
  auto call = call_of(R"({"command":"app_info"})");
  EXPECT_EQ(call.command, "app_info");
  EXPECT_TRUE(call.args.is_object());
  for (const char* bad : {"", "[]", "{\"command\":1}", "{\"args\":{}}", "{\"command\":\"x\",\"args\":[1]}", "{nope"})
    EXPECT_TRUE(std::holds_alternative<ArgError>(parse_bridge_message(bad))) << bad;
  EXPECT_EQ(json::parse(reply_ok(json{{"version", "1.0.0"}})), json::parse(R"({"ok":true,"value":{"version":"1.0.0"}})"));
  EXPECT_EQ(json::parse(reply_error("Sign-in was cancelled.")), json::parse(R"({"ok":false,"error":"Sign-in was cancelled."})"));
}

TEST(SaveFileArgs, ChecksNameAndBytes) {
  auto good = save_file_args(call_of(R"({"command":"save_file","args":{"name":"a.csv","bytes":[0,65,255]}})"));
  ASSERT_TRUE(std::holds_alternative<SaveFileArgs>(good));
  EXPECT_EQ(std::get<SaveFileArgs>(good).bytes, (std::vector<std::uint8_t>{0, 65, 255}));
  const char* bad[] = {
      R"({"command":"save_file","args":{"bytes":[]}})",
      R"({"command":"save_file","args":{"name":3,"bytes":[]}})",
      R"({"command":"save_file","args":{"name":"a"}})",
      R"({"command":"save_file","args":{"name":"a","bytes":"abc"}})",
      R"({"command":"save_file","args":{"name":"a","bytes":[256]}})",
      R"({"command":"save_file","args":{"name":"a","bytes":[-1]}})",
      R"({"command":"save_file","args":{"name":"a","bytes":[1.5]}})",
      R"({"command":"save_file","args":{"name":"a","bytes":[null]}})",
  };
  for (const char* text : bad) {
    auto result = save_file_args(call_of(text));
    ASSERT_TRUE(std::holds_alternative<ArgError>(result)) << text;
    EXPECT_TRUE(std::get<ArgError>(result).text.starts_with("invalid args `")) << std::get<ArgError>(result).text;
  }
}

class WriteFile : public ::testing::Test {
 protected:
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("ostrel-write-" + std::to_string(::getpid()));
  void SetUp() override { std::filesystem::create_directories(dir); }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

TEST_F(WriteFile, CreatesUnderTheUmaskAndReplacesOldContents) {
  auto path = dir / "export.csv";
  mode_t old = ::umask(027);
  EXPECT_EQ(write_file(path, {'a', 'b', 'c', 'd', 'e', 'f'}), std::nullopt);
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(write_file(path, {'x', 'y'}), std::nullopt);
  EXPECT_EQ(read(path), "xy");  // truncated, not appended to
  EXPECT_EQ(write_file(path, {}), std::nullopt);
  EXPECT_EQ(read(path), "");
}

TEST_F(WriteFile, ReportsTheSystemsErrorText) {
  EXPECT_EQ(write_file((dir / "missing" / "a.csv").string(), {'x'}), "No such file or directory (os error 2)");
  EXPECT_EQ(write_file(dir.string(), {'x'}), "Is a directory (os error 21)");
}

}  // namespace
