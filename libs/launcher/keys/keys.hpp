#pragma once

// Announced changes of the update signers, held for three days and then
// applied to signers.json; run by the update check before it answers.

#include <chrono>

#include "base/error.hpp"
#include "json/value.hpp"
#include "launcher/context.hpp"
#include "launcher/folder/folder.hpp"

namespace tovik_launcher::keys {

// One pass over latest.json (null when there is none) at wall-clock `now`.
tovik::Status follow(const folder::Folder& folder, const tovik_json::Value& latest,
                     std::chrono::system_clock::time_point now, const Context& context);

}  // namespace tovik_launcher::keys
