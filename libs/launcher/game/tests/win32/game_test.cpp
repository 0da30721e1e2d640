// windows.h after winsock2.h, which it must not precede.
#include <winsock2.h>

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cwctype>
#include <filesystem>
#include <optional>
#include <string>

#include "launcher/game/game.hpp"
#include "launcher/game/tests/game_folder.hpp"
#include "protocol/join_ticket.hpp"

// Starts of the game client as Windows makes them: handles that this
// process could hand on, variables whose names ignore case, and the console
// a console program would otherwise open.

namespace tovik_launcher::game {
namespace {

using namespace testing;

// Whether `record` has a variable called `name` in any case.
bool has_variable(const stand_in::Record& record, std::string_view name) {
  for (const std::string& entry : record.environment) {
    const std::size_t equals = entry.find('=', 1);
    if (equals != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size(); ++i)
      same = same && std::towupper(static_cast<unsigned char>(entry[i])) ==
                         std::towupper(static_cast<unsigned char>(name[i]));
    if (same) return true;
  }
  return false;
}

TEST(WindowsGameStart, TheGameGetsItsTicketFolderAndVariablesAndNothingElse) {
  const GameFolder dir;
  const folder::Folder folder = dir.folder();
  const folder::Running running = dir.running();
  // The pack variable under another case is the same variable here.
  const Variable pack("Tovik_Pack", "C:\\somewhere\\pack.json");
  const Variable root("TOVIK_LAUNCHER", "C:\\Zoë Ångström\\Corravel");
  // Handles of the launcher that a careless start would hand on: a file
  // made inheritable and a socket, which Windows makes inheritable unless
  // told otherwise.
  SECURITY_ATTRIBUTES inheritable{
      .nLength = sizeof(SECURITY_ATTRIBUTES), .lpSecurityDescriptor = nullptr, .bInheritHandle = TRUE};
  const HANDLE lock = ::CreateFileW((dir.dir.path() / "install.lock").c_str(), GENERIC_READ | GENERIC_WRITE,
                                    0, &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  WSADATA wsa;
  ASSERT_EQ(::WSAStartup(MAKEWORD(2, 2), &wsa), 0);
  const SOCKET socket = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, 0);
  ASSERT_NE(socket, INVALID_SOCKET);

  const tovik_protocol::account::JoinTicket ticket{.token = std::string(64, 't'), .character_id = "c9"};
  const std::vector<std::string> extra{"--stand-in-exit=3"};
  auto started = start(folder, running, ticket, realm, extra);
  ::CloseHandle(lock);
  ::closesocket(socket);
  ::WSACleanup();
  ASSERT_TRUE(started) << started.error().to_string();
  const auto exited = wait_end(*started);
  ASSERT_TRUE(exited.has_value());
  EXPECT_EQ(exited->code, 3u);

  const auto record = stand_in::read_record(running.dir / stand_in::record_file);
  ASSERT_TRUE(record) << record.error().to_string();
  EXPECT_EQ(record->arguments, arguments(folder, running, realm, extra));
  EXPECT_EQ(record->working_folder, running.dir);
  EXPECT_EQ(record->input, R"({"token":")" + std::string(64, 't') + R"(","character_id":"c9"})" + "\n");
  // Its standard handles and nothing else of this process.
  EXPECT_EQ(record->descriptors, (std::vector<int>{0, 1, 2}));
  EXPECT_FALSE(record->console_window);
  EXPECT_FALSE(has_variable(*record, "TOVIK_PACK"));
  EXPECT_EQ(record->variable("TOVIK_LAUNCHER"), "C:\\Zoë Ångström\\Corravel");
}

// A launcher folder whose path is longer than the 260 characters Windows
// starts programs from. The start fails at once with the system's reason,
// which the player is shown; it never leaves the launcher waiting for a game
// that cannot come up.
TEST(WindowsGameStart, FromAFolderPastTheOldPathLimitFailsAtOnce) {
  fs::path below;
  for (int i = 0; i < 6; ++i) below /= std::string(48, static_cast<char>('a' + i));
  const GameFolder dir(below);
  const folder::Folder folder = dir.folder();
  const folder::Running running = dir.running();
  ASSERT_GT((running.dir / folder::game_program).native().size(), std::size_t{MAX_PATH});
  ASSERT_TRUE(fs::is_regular_file(running.dir / folder::game_program));

  constexpr auto bound = std::chrono::seconds(10);
  const auto began = std::chrono::steady_clock::now();
  auto started = start(folder, running, {.token = "t", .character_id = ""}, realm, {});
  EXPECT_LT(std::chrono::steady_clock::now() - began, bound);
  ASSERT_FALSE(started) << "started from a path of " << running.dir.native().size() << " characters";
  const std::string text = started.error().to_string();
  EXPECT_TRUE(text.starts_with("cannot start ")) << text;
  EXPECT_NE(text.find("(os error 206)"), std::string::npos) << text;
}

}  // namespace
}  // namespace tovik_launcher::game
