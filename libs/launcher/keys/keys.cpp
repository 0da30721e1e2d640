#include "launcher/keys/keys.hpp"

namespace tovik_launcher::keys {

// Not built yet: announced signer changes are not followed; the signers stay
// as they are.
tovik::Status follow(const folder::Folder&, const tovik_json::Value&, std::chrono::system_clock::time_point,
                     const Context&) {
  return {};
}

}  // namespace tovik_launcher::keys
