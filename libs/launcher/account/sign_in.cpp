#include "launcher/account/sign_in.hpp"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <system_error>

#include "base/hex.hpp"
#include "client/private_file.hpp"
#include "dpapi/dpapi.hpp"
#include "json/record.hpp"
#include "lang/format.hpp"
#include "lang/table.hpp"
#include "launcher-choice/folder.hpp"
#include "launcher/words.hpp"
#include "platform/files.hpp"

namespace tovik_launcher::account {
namespace {

namespace fs = std::filesystem;
using tovik_launcher_choice::folder::settings_file;
using tovik_launcher_choice::folder::sign_in_file;

// Both files hold a name and a sealed token at most; anything larger was not
// written by us and is left alone rather than read.
constexpr std::size_t max_remembered_file_bytes = 4096;

// The account service's remember tokens are 32 random bytes in hexadecimal.
constexpr std::size_t remember_token_chars = 64;

constexpr std::string_view sealed_prefix = "dpapi:";

// Why an unusable token was not saved. A token the next start would drop
// would otherwise vanish without a word, and "Remember me" would silently
// not remember.
constexpr std::string_view invalid_token_why = "the token the server sent is not a valid remember token";

struct StoredSettings {
  std::string username;
  bool remember = false;

  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::record("Settings", required("username", &StoredSettings::username),
                              defaulted("remember", &StoredSettings::remember));
  }
};

struct Kept {
  std::string username;
  std::string token;

  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::record("Kept", required("username", &Kept::username), required("token", &Kept::token));
  }
};

bool is_remember_token(std::string_view text) {
  return text.size() == remember_token_chars && std::ranges::all_of(text, tovik::hex::is_digit);
}

Settings read_settings(const fs::path& game) {
  auto text = tovik::platform::read_capped(game / settings_file, max_remembered_file_bytes);
  if (!text) return {};
  auto stored = tovik_json::from_text<StoredSettings>(*text);
  if (!stored) return {};
  return Settings{std::move(stored->username), stored->remember};
}

// sign-in.json is read as a plain JSON value first, where a repeated name
// means its last value; the record reader would refuse the repeat, so the
// object is folded down to one member per name before it sees it.
void keep_last_of_each_name(tovik_json::Value& value) {
  tovik_json::Object* object = value.object();
  if (object == nullptr) return;
  tovik_json::Object folded;
  folded.reserve(object->size());
  for (tovik_json::Member& m : *object) {
    auto same = std::ranges::find(folded, m.name, &tovik_json::Member::name);
    if (same != folded.end()) {
      same->value = std::move(m.value);
    } else {
      folded.push_back(std::move(m));
    }
  }
  *object = std::move(folded);
}

// A password has no business in this file: whoever put it there, it must
// not stay on the disk.
bool holds_a_password(const tovik_json::Value& value) {
  const tovik_json::Value* password = value.find_last("password");
  if (password == nullptr) return false;
  const std::string* text = password->string();
  return text == nullptr || !text->empty();
}

std::optional<SignIn> read_sign_in(const fs::path& game) {
  const fs::path path = game / sign_in_file;
  auto text = tovik::platform::read_capped(path, max_remembered_file_bytes);
  if (!text) return std::nullopt;
  auto value = tovik_json::parse(*text);
  if (!value) return std::nullopt;
  if (holds_a_password(*value)) {
    std::error_code ignored;
    fs::remove(path, ignored);
    return std::nullopt;
  }
  keep_last_of_each_name(*value);
  auto kept = tovik_json::read<Kept>(*value);
  if (!kept) return std::nullopt;
  const std::string_view token = kept->token;
  if (!token.starts_with(sealed_prefix)) return std::nullopt;
  const auto sealed = tovik::hex::decode(token.substr(sealed_prefix.size()));
  if (!sealed) return std::nullopt;
  auto opened = tovik_dpapi::unprotect(*sealed);
  if (!opened || !is_remember_token(*opened)) return std::nullopt;
  return SignIn{std::move(kept->username), {}, std::move(*opened), {}};
}

// The player's words for a failed write: those of its system error.
std::string write_words(const tovik::Error& error) {
  const tovik::Error* io = tovik::find_kind(error, tovik::Kind::system_io);
  return plain_io(io != nullptr ? *io : error);
}

std::string remember_me_failed(std::string_view why) {
  return tovik_lang::format("launcher.account.remember_me_could_not_be", {{"why", why}});
}

}  // namespace

std::pair<Settings, std::optional<SignIn>> remembered(const fs::path& game) {
  return {read_settings(game), read_sign_in(game)};
}

std::optional<std::string> remember(const fs::path& game, const SignIn& credentials, bool remember) {
  std::optional<std::string> pending;

  const std::string settings =
      tovik_json::to_json(StoredSettings{.username = credentials.username, .remember = remember});
  if (auto written = tovik_client::private_file::write_private(game / settings_file, settings); !written) {
    pending = tovik_lang::format("launcher.account.your_account_name_could_not",
                                 {{"error", write_words(written.error())}});
  }

  if (!remember || credentials.token.empty()) {
    std::error_code ignored;
    fs::remove(game / sign_in_file, ignored);
    return pending;
  }
  // Saved, such a token would be dropped by the next start's reader.
  if (!is_remember_token(credentials.token)) return remember_me_failed(invalid_token_why);

  auto sealed = tovik_dpapi::protect(credentials.token);
  if (!sealed) {
    return remember_me_failed(tovik_lang::text("launcher.account.windows_would_not_protect_it"));
  }
  const Kept kept{.username = credentials.username,
                  .token = std::string(sealed_prefix) + tovik::hex::encode(*sealed)};
  if (auto written =
          tovik_client::private_file::write_private(game / sign_in_file, tovik_json::to_json(kept));
      !written) {
    return remember_me_failed(write_words(written.error()));
  }
  return pending;
}

}  // namespace tovik_launcher::account
