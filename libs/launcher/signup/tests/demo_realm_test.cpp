/*
 * Runs the three jobs in turn through their starters against one realm that plays the account
 * script, and compares what each brings back. The jobs share the server but not a session, so the
 * saved token is handed over anew each time. The sign out comes last, so the earlier jobs sign in
 * with a token that has not been signed out yet.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "launcher/signup/jobs.hpp"
#include "launcher/signup/tests/outcome.hpp"
#include "realm-trust/trust.hpp"
#include "testbed/certs/certs.hpp"
#include "testbed/realm/accounts.hpp"
#include "testbed/realm/realm.hpp"

namespace tovik_launcher::signup {
namespace {

namespace tr = tovik::testbed::realm;
using testing::outcome;

// The demo's realm program serves this script: the window's account card
// must be able to sign out and rename against it.
struct DemoRealm {
  // Declared before the server, whose initialiser reads the certificate and key from it: members
  // are initialised in the order of their declaration.
  tovik::testbed::RealmCerts certs = tovik::testbed::make_realm_certs().value();
  std::unique_ptr<tr::Server> server =
      tr::Server::start(
          {.cert_pem = certs.v4.pem, .key_pem = certs.v4.key.pem, .script = tr::account_script({})})
          .value();
  Realm realm() const {
    return {server->address().to_string(),
            tovik_realm_trust::Trust::encode({{}, std::nullopt, certs.ca.der})};
  }
};

const std::string token(64, 'a');

TEST(DemoRealm, AnswersTheAccountCardsThreeJobs) {
  const DemoRealm demo;
  const std::optional<Done> found = outcome(find_renames(demo.realm(), token));
  ASSERT_TRUE(found.has_value());
  const auto* renames = std::get_if<done::Found>(&*found);
  ASSERT_NE(renames, nullptr);
  EXPECT_EQ(renames->renames, (std::vector<Rename>{{"c-1", "Placeholder1"}}));

  struct Case {
    const char* name;
    std::string text;
  };
  const std::string not_allowed = "That name isn't allowed. Please choose another.";
  // Names of 2 and 12 letters are accepted and those of 1 and 13 refused, which pins both ends of
  // the length. A small first letter and a digit are refused too.
  const Case cases[] = {
      {"Ada", "Ada is ready to play."},
      {"Ab", "Ab is ready to play."},
      {"Abcdefghijkl", "Abcdefghijkl is ready to play."},
      {"A", not_allowed},
      {"Abcdefghijklm", not_allowed},
      {"ada", not_allowed},
      {"Ad4", not_allowed},
      {"", not_allowed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Done> chosen = outcome(choose_name(demo.realm(), token, "c-1", c.name));
    ASSERT_TRUE(chosen.has_value());
    // Message and Failed both carry a text, so accepted and refused names are compared the same
    // way; Found and SignedOut have none and give null, which ends the test.
    const std::string* text = std::visit(
        [](const auto& d) -> const std::string* {
          if constexpr (requires { d.text; }) return &d.text;
          return nullptr;
        },
        *chosen);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(*text, c.text);
  }

  const std::optional<Done> signed_out = outcome(sign_out(demo.realm(), token));
  ASSERT_TRUE(signed_out.has_value());
  ASSERT_TRUE(std::holds_alternative<done::SignedOut>(*signed_out));
  EXPECT_EQ(std::get<done::SignedOut>(*signed_out).outcome, done::Outcome::Everywhere);
}

}  // namespace
}  // namespace tovik_launcher::signup
