/*
 * Copies the public half of the kit's signers into the library's own types, so a test can sign
 * with the kit and verify with the library.
 */
#pragma once

// Test helpers: the library's view of signers made by the testbed kit.

#include <variant>
#include <vector>

#include "testbed/signing/signing.hpp"
#include "update/signing/signers.hpp"

namespace tovik_update::signing::testing {

namespace kit = tovik::testbed::signing;

inline Signer trusted(const kit::Signer& s) {
  if (const auto* e = std::get_if<kit::Ed25519Key>(&s.key)) return Signer{s.id, Ed25519{e->public_key}};
  // std::get throws for a key that is neither Ed25519 nor a passkey.
  const auto& p = std::get<kit::PasskeyKey>(s.key);
  return Signer{s.id, PasskeyP256{p.spki(), p.rp_id, p.origin}};
}

inline SignerSet set_of(const std::vector<kit::Signer>& signers) {
  std::vector<Signer> list;
  for (const kit::Signer& s : signers) list.push_back(trusted(s));
  return SignerSet::make(std::move(list)).value();
}

}  // namespace tovik_update::signing::testing
