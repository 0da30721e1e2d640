#pragma once

// The launcher's credentials and the remembered sign-in: the account name
// and the remember setting in game/launcher-settings.json, the remember
// token sealed for the current user in game/sign-in.json. No password is
// ever written.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace tovik_launcher::account {

// An empty text holds none of that kind.
struct SignIn {
  std::string username;
  std::string password;
  std::string token;     // the remember token: the saved sign-in
  std::string one_time;  // the browser sign-in's one-time token; never saved

  bool operator==(const SignIn&) const = default;
};

// game/launcher-settings.json.
struct Settings {
  std::string username;
  bool remember = false;

  bool operator==(const Settings&) const = default;
};

// Both files of `game`: the settings (defaults when unreadable) and the
// saved sign-in when sign-in.json holds a readable sealed 64-hex-digit
// token. A sign-in.json with a non-empty "password" member is deleted.
// Never fails.
std::pair<Settings, std::optional<SignIn>> remembered(const std::filesystem::path& game);

// Saves the account name and the remember setting, and the sealed token
// when `remember` is on and a token is held (otherwise deletes
// sign-in.json). Nothing when everything was saved, else one text for the
// player (the later failure wins).
std::optional<std::string> remember(const std::filesystem::path& game, const SignIn& credentials,
                                    bool remember);

}  // namespace tovik_launcher::account
