#pragma once

// The certificates the realm trust and transport tests check against, made
// once per program.

#include "testbed/certs/certs.hpp"

namespace tovik_realm_trust::testing {

struct Certs {
  tovik::testbed::RealmCerts realm;
  tovik::testbed::Cert legacy;          // self-signed, names localhost, 127.0.0.1 and ::1
  tovik::testbed::Cert legacy_ip_only;  // self-signed, names only 127.0.0.1
  tovik::testbed::Cert other_ca;
  tovik::testbed::Cert foreign;  // for 127.0.0.1 under other_ca
};

inline const Certs& certs() {
  namespace tb = tovik::testbed;
  static const Certs made = [] {
    Certs c;
    c.realm = tb::make_realm_certs().value();
    c.legacy = tb::make_self_signed({"127.0.0.1", "::1"}, {}, {"localhost"}).value();
    c.legacy_ip_only = tb::make_self_signed({"127.0.0.1"}).value();
    c.other_ca = tb::make_ca("another CA").value();
    c.foreign = tb::make_leaf(c.other_ca, {"127.0.0.1", "::1"}).value();
    return c;
  }();
  return made;
}

}  // namespace tovik_realm_trust::testing
