#pragma once

// The saved sign-in of a launcher folder of its own, for the tests that run
// everywhere and for the ones that look at what is Linux's alone.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "base/hex.hpp"
#include "base/test_support/temp_dir.hpp"
#include "dpapi/dpapi.hpp"
#include "launcher/account/sign_in.hpp"
#include "platform/files.hpp"

namespace tovik_launcher::account::sign_in_testing {

namespace fs = std::filesystem;

inline const std::string token_a = std::string(32, 'a') + std::string(32, '7');
inline const std::string token_b = "0123456789ABCDEFabcdef" + std::string(42, 'F');

// What remembered() gives for a readable saved sign-in.
inline SignIn kept(std::string username, std::string token) {
  return SignIn{std::move(username), "", std::move(token), ""};
}

inline std::string read_file(const fs::path& path) {
  return tovik::platform::read_capped(path, 1 << 20).value();
}

inline void write_file(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  ASSERT_TRUE(tovik::platform::write_plain(path, bytes));
}

inline std::string remember_me_text(std::string_view why) {
  return "Remember me couldn't be saved on this PC (" + std::string(why) +
         "), so you'll be asked for your password next time.";
}

class RememberedSignIn : public testing::Test {
 protected:
  tovik::test_support::TempDir temp{"tovik-sign-in"};

  fs::path game = temp.path() / "launcher" / "game";
  fs::path settings = game / "launcher-settings.json";
  fs::path sign_in = game / "sign-in.json";

  // The stored form of a token: "dpapi:" and the sealed bytes in hex.
  static std::string sealed(std::string_view plain) {
    return "dpapi:" + tovik::hex::encode(tovik_dpapi::protect(plain).value());
  }
};

}  // namespace tovik_launcher::account::sign_in_testing
