/*
 * Drives remember() and remembered() through real files in a temporary game folder, checking what
 * they return and what is left on disk. Some tests write a file by hand and read it with
 * remembered(); others save with remember() and then look at the bytes or read them back. sealed()
 * gives hand-written files a token that truly opens, and kept() builds the expected result, whose
 * password and one-time token are empty. The two files are judged separately, so a bad one does
 * not spoil the result of the other.
 */
#include "launcher/account/sign_in.hpp"
#include "launcher/account/tests/sign_in_fixture.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "base/hex.hpp"
#include "base/test_support/temp_dir.hpp"
#include "dpapi/dpapi.hpp"
#include "platform/files.hpp"

namespace tovik_launcher::account {
namespace {

namespace fs = std::filesystem;
using namespace sign_in_testing;

TEST_F(RememberedSignIn, NoGameFolderGivesDefaultsAndRememberCreatesIt) {
  // The empty pair stands for no name, remember off and no saved sign-in. Reading must come first,
  // because the save below creates the folders.
  EXPECT_EQ(remembered(game), (std::pair<Settings, std::optional<SignIn>>{}));
  EXPECT_EQ(remember(game, kept("ada", token_a), true), std::nullopt);
  EXPECT_TRUE(fs::is_regular_file(settings));
  EXPECT_TRUE(fs::is_regular_file(sign_in));
}

TEST_F(RememberedSignIn, SavedSignInReadsBackWithoutThePasswordOrTheOneTimeToken) {
  // The password and the one-time token are filled in so that either would show up if it were
  // saved or read back.
  const SignIn credentials{"ada", "hunter2-secret", token_a, "ot"};
  ASSERT_EQ(remember(game, credentials, true), std::nullopt);

  EXPECT_EQ(read_file(settings), R"({"username":"ada","remember":true})");
  const std::string stored = read_file(sign_in);
  // This head, the hex digits and the closing quote and brace account for the whole file, which
  // leaves no room for another member.
  const std::string head = R"({"username":"ada","token":"dpapi:)";
  ASSERT_TRUE(stored.starts_with(head)) << stored;
  ASSERT_TRUE(stored.ends_with(R"("})")) << stored;
  // The 2 taken off is the closing quote and brace.
  const std::string hex = stored.substr(head.size(), stored.size() - head.size() - 2);
  EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << hex;
  for (const fs::path& file : {settings, sign_in}) {
    const std::string bytes = read_file(file);
    EXPECT_EQ(bytes.find("hunter2"), std::string::npos);
    EXPECT_EQ(bytes.find(token_a), std::string::npos);
  }

  const auto [read_settings, saved] = remembered(game);
  EXPECT_EQ(read_settings, (Settings{"ada", true}));
  EXPECT_EQ(saved, kept("ada", token_a));
}

TEST_F(RememberedSignIn, SettingsFileReadsOnlyAWholeValidRecord) {
  struct Case {
    std::string_view content;
    Settings expected;
  };
  // An array is read by position, name first and then remember, which may be left out; a third
  // element is refused. In an object the order is free and unknown members are skipped, but a
  // missing name or a repeated one refuses the record, even when the rest is valid.
  const Case cases[] = {
      {R"({"username":"ada","remember":true})", {"ada", true}},
      {R"({"remember":true,"username":"ada","theme":"dark"})", {"ada", true}},
      {R"({"username":"ada"})", {"ada", false}},
      {R"(["ada"])", {"ada", false}},
      {R"(["ada",true])", {"ada", true}},
      // Refused as a whole: the defaults.
      {R"({"remember":true})", {}},
      {R"({"username":"ada","username":"bob","remember":true})", {}},
      {R"({"username":"ada","remember":"yes"})", {}},
      {R"(["ada",true,1])", {}},
      {R"({"username":"ada")", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    write_file(settings, c.content);
    EXPECT_EQ(remembered(game).first, c.expected) << c.content;
  }
}

TEST_F(RememberedSignIn, SignInFileCountsOnlyWhenItOpensToARememberToken) {
  const std::string good = sealed(token_a);
  std::string upper = good;
  // Index 6 is the first character after "dpapi:". The prefix is compared exactly and must stay in
  // lower case, while the hex digits may be in either case.
  for (std::size_t i = 6; i < upper.size(); ++i) upper[i] = static_cast<char>(std::toupper(upper[i]));

  struct Case {
    std::string content;
    std::optional<std::string> username;  // of the saved sign-in, when there is one
    bool deleted;
  };
  // The password check comes before the record is read, so {"password":0} is deleted although it
  // has neither name nor token. The last three rows damage the sealed hex in different ways: one
  // character less leaves an odd number of digits, zz is not hex, and two characters less decodes
  // to a blob one byte short that no longer opens.
  const Case cases[] = {
      {R"({"username":"ada","token":")" + good + R"("})", "ada", false},
      {R"(["ada",")" + good + R"("])", "ada", false},
      {R"({"token":")" + upper + R"(","username":"ada","extra":[1]})", "ada", false},
      {R"({"username":"ada","password":"","token":")" + good + R"("})", "ada", false},
      // Read as a JSON value first: the last of two equal names counts.
      {R"({"username":"old","token":"dpapi:00","username":"ada","token":")" + good + R"("})", "ada", false},
      {R"({"password":"x","username":"ada","password":"","token":")" + good + R"("})", "ada", false},
      // A password of any kind but "" removes the file.
      {R"({"username":"ada","password":null,"token":")" + good + R"("})", std::nullopt, true},
      {R"({"username":"ada","password":"pw","token":")" + good + R"("})", std::nullopt, true},
      {R"({"password":0})", std::nullopt, true},
      {R"({"password":false})", std::nullopt, true},
      {R"({"password":[]})", std::nullopt, true},
      {R"({"password":{}})", std::nullopt, true},
      {R"({"password":"","password":"pw"})", std::nullopt, true},
      // Anything else unusable stays on the disk, ignored.
      {"not json", std::nullopt, false},
      {R"({"username":"ada"})", std::nullopt, false},
      {R"({"username":"ada","token":7})", std::nullopt, false},
      {R"(["ada"])", std::nullopt, false},
      {R"({"username":"ada","token":")" + good.substr(6) + R"("})", std::nullopt, false},
      {R"({"username":"ada","token":"dpapi"})", std::nullopt, false},
      {R"({"username":"ada","token":")" + good.substr(0, good.size() - 1) + R"("})", std::nullopt, false},
      {R"({"username":"ada","token":")" + good.substr(0, good.size() - 2) + R"(zz"})", std::nullopt, false},
      {R"({"username":"ada","token":")" + good.substr(0, good.size() - 2) + R"("})", std::nullopt, false},
  };
  for (const Case& c : cases) {
    write_file(sign_in, c.content);
    const std::optional<SignIn> saved = remembered(game).second;
    if (c.username) {
      EXPECT_EQ(saved, kept(*c.username, token_a)) << c.content;
    } else {
      EXPECT_EQ(saved, std::nullopt) << c.content;
    }
    EXPECT_EQ(fs::exists(sign_in), !c.deleted) << c.content;
    if (!c.deleted) {
      // Reading must leave an ignored file byte for byte as it was found.
      EXPECT_EQ(read_file(sign_in), c.content);
    }
  }
}

TEST_F(RememberedSignIn, OpenedTokenMustBeExactlySixtyFourHexDigits) {
  // These are sealed properly and do open, so they reach the check on the opened text: one digit
  // short, one too many, two of the right length with a wrong last character, and an empty one.
  const std::string tokens[] = {std::string(63, 'a'), std::string(65, 'a'), std::string(63, 'a') + "g",
                                std::string(63, 'a') + " ", ""};
  for (const std::string& token : tokens) {
    write_file(sign_in, R"({"username":"ada","token":")" + sealed(token) + R"("})");
    EXPECT_EQ(remembered(game).second, std::nullopt) << token;
    EXPECT_TRUE(fs::exists(sign_in));
  }
  // token_b is 22 mixed-case characters and 42 more, 64 in all; it must come back with its case
  // unchanged.
  write_file(sign_in, R"({"username":"ada","token":")" + sealed(token_b) + R"("})");
  EXPECT_EQ(remembered(game).second, kept("ada", token_b));
}

TEST_F(RememberedSignIn, FilesOverTheSizeLimitAreIgnoredAndKept) {
  const std::string sign_in_json = R"({"username":"ada","token":")" + sealed(token_a) + R"("})";
  const std::string settings_json = R"({"username":"ada","remember":true})";
  // The limit is inclusive: 4096 bytes are read and 4097 are not.
  for (const std::size_t size : {4096u, 4097u}) {
    // White space after a JSON value is allowed, so the padding changes the size and nothing else.
    // The JSON must be shorter than 4096 bytes, or the unsigned subtraction would wrap.
    write_file(sign_in, sign_in_json + std::string(size - sign_in_json.size(), ' '));
    write_file(settings, settings_json + std::string(size - settings_json.size(), '\n'));
    const auto [read_settings, saved] = remembered(game);
    const bool read = size == 4096;
    EXPECT_EQ(read_settings, (read ? Settings{"ada", true} : Settings{})) << size;
    EXPECT_EQ(saved.has_value(), read) << size;
    EXPECT_EQ(fs::file_size(sign_in), size);
  }
}

TEST_F(RememberedSignIn, NamesOfTheTwoFilesAreIndependent) {
  // This record has no remember member, so the setting reads as off, and the saved sign-in is
  // still returned: remembered() neither compares the names nor applies the setting.
  write_file(settings, R"({"username":"from-settings"})");
  write_file(sign_in, R"({"username":"from-sign-in","token":")" + sealed(token_a) + R"("})");
  const auto [read_settings, saved] = remembered(game);
  EXPECT_EQ(read_settings.username, "from-settings");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->username, "from-sign-in");
}

TEST_F(RememberedSignIn, RememberKeepsTheSignInOnlyWhenAskedAndATokenIsHeld) {
  struct Case {
    SignIn credentials;
    bool remember;
    std::string_view settings;
    bool kept;
  };
  // The sign-in file survives only with remember on and a token held. In the third row the setting
  // is still saved as on although there is no token to keep. The last row checks that a quote, a
  // backslash and a line feed in a name are escaped.
  const Case cases[] = {
      {kept("ada", token_a), true, R"({"username":"ada","remember":true})", true},
      {kept("ada", token_a), false, R"({"username":"ada","remember":false})", false},
      {SignIn{"ada", "pw", "", ""}, true, R"({"username":"ada","remember":true})", false},
      // After a browser sign-in the name is empty.
      {kept("", token_b), true, R"({"username":"","remember":true})", true},
      {kept("a\"b\\c\n", ""), false, R"({"username":"a\"b\\c\n","remember":false})", false},
  };
  for (const Case& c : cases) {
    // An older file is there beforehand, so a row that keeps nothing must delete it and a row that
    // saves must replace it.
    write_file(sign_in, "an older sign-in");
    EXPECT_EQ(remember(game, c.credentials, c.remember), std::nullopt) << c.settings;
    EXPECT_EQ(read_file(settings), c.settings);
    EXPECT_EQ(fs::exists(sign_in), c.kept) << c.settings;
    if (c.kept) {
      EXPECT_EQ(remembered(game).second, kept(c.credentials.username, c.credentials.token));
    }
  }
}

TEST_F(RememberedSignIn, TokenTheNextStartWouldDropIsNotSaved) {
  // The old sign-in is valid and for another name, so that any overwriting or deletion would be
  // noticed.
  const std::string old = R"({"username":"ada","token":")" + sealed(token_a) + R"("})";
  for (const std::string& token : {std::string(63, 'a'), std::string(65, 'a'), std::string(63, 'a') + "x"}) {
    write_file(sign_in, old);
    // The settings are written before the token is checked. The call therefore reports a failure,
    // yet the new name bob is saved while the sign-in file still belongs to ada.
    EXPECT_EQ(remember(game, kept("bob", token), true),
              remember_me_text("the token the server sent is not a valid remember token"))
        << token;
    EXPECT_EQ(read_file(sign_in), old);
    EXPECT_EQ(read_file(settings), R"({"username":"bob","remember":true})");
  }
}

}  // namespace
}  // namespace tovik_launcher::account
