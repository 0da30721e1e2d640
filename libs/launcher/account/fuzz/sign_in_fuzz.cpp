// libFuzzer target: the remembered sign-in, as a player, another program or
// a damaged disk may leave it. The input is split at NUL bytes into
// game/launcher-settings.json and game/sign-in.json, and the whole input is
// also opened as a sealed blob. A sign-in that is read back must be a
// remember token that saves and reads back the same, a file holding a
// password must be gone, and any bytes sealed must open to themselves.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/hex.hpp"
#include "base/test_support/fuzz.hpp"
#include "base/test_support/temp_dir.hpp"
#include "dpapi/dpapi.hpp"
#include "json/parse.hpp"
#include "launcher-choice/folder.hpp"
#include "launcher/account/sign_in.hpp"
#include "platform/files.hpp"

namespace {

using tovik::test_support::parts_of;
using tovik::test_support::require;

namespace fs = std::filesystem;
namespace names = tovik_launcher_choice::folder;
namespace account = tovik_launcher::account;

// What the reader takes of each file.
constexpr std::size_t max_read_bytes = 4096;

// The user's sealing key lives below the temporary folder, never in the
// real user's data folder.
const fs::path& root() {
  static const fs::path top = [] {
    static const tovik::test_support::TempDir dir("tovik-sign-in-fuzz");
    if (::setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1) != 0) std::abort();
    return dir.path();
  }();
  return top;
}

bool is_token(std::string_view text) {
  return text.size() == 64 && std::ranges::all_of(text, tovik::hex::is_digit);
}

// A "password" member that is not the empty text, in a file short enough to
// be read at all.
bool holds_a_password(std::string_view text) {
  if (text.size() > max_read_bytes) return false;
  const auto value = tovik_json::parse(text);
  if (!value) return false;
  const tovik_json::Value* password = value->find_last("password");
  return password != nullptr && (password->string() == nullptr || !password->string()->empty());
}

void check_files(const std::vector<std::string_view>& parts) {
  const fs::path game = root() / names::game_folder;
  std::error_code ignored;
  fs::remove_all(game, ignored);
  fs::create_directories(game, ignored);
  const fs::path files[] = {game / names::settings_file, game / names::sign_in_file};
  for (std::size_t i = 0; i < std::size(files) && i < parts.size(); ++i) {
    if (!tovik::platform::write_plain(files[i], parts[i])) std::abort();
  }
  const bool password = parts.size() > 1 && holds_a_password(parts[1]);

  const auto [settings, sign_in] = account::remembered(game);
  if (password) require(!fs::exists(files[1]));
  if (sign_in) {
    require(is_token(sign_in->token));
    require(sign_in->password.empty() && sign_in->one_time.empty());
  }
  // Whatever was read saves and reads back as itself.
  account::SignIn again{.username = settings.username, .password = {}, .token = {}, .one_time = {}};
  if (sign_in) again.token = sign_in->token;
  if (account::remember(game, again, settings.remember)) return;  // a write failure, not the reader's
  const auto [settings_back, sign_in_back] = account::remembered(game);
  require(settings_back == settings);
  if (settings.remember && sign_in) {
    require(sign_in_back.has_value() && sign_in_back->token == sign_in->token);
  } else {
    require(!sign_in_back);
  }
}

void check_sealed(std::string_view bytes) {
  (void)tovik_dpapi::unprotect(bytes);
  const auto sealed = tovik_dpapi::protect(bytes);
  require(sealed.has_value());
  const auto opened = tovik_dpapi::unprotect(*sealed);
  require(opened.has_value() && *opened == bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check_files(parts_of(bytes));
  check_sealed(bytes);
  return 0;
}
