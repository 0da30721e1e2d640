#pragma once

// The account service of the demo's realm: it signs in whatever it is
// offered and answers the account card's requests from a fixed account, so
// that the window's sign out and rename page have a realm to talk to.
//
//   Options options{..., .script = account_script({})};

#include <string>
#include <vector>

#include "testbed/realm/realm.hpp"

namespace tovik::testbed::realm {

// The one character of the fixed account that needs a new name.
inline constexpr std::string_view rename_character_id = "c-1";
inline constexpr std::string_view rename_placeholder = "Placeholder1";

// The answer to one request frame of the account control stream: a sign-in
// (Login, Remembered, Resume) is Authenticated, with a remember token when a
// Login asks for one; Logout is Ok; Renames lists the fixed character;
// ChooseName is Ok for a name of 2 to 12 ASCII letters whose first is a
// capital, else Rejected "name_not_allowed"; anything else is Rejected.
std::string account_answer(const std::string& frame);

// Reads the hello, answers the following frames with `answers` in order,
// then every further one with account_answer.
std::vector<Step> account_script(std::vector<std::string> answers);

}  // namespace tovik::testbed::realm
