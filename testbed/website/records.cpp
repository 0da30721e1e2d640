/*
 * Turns the website's options and its recorded logins, exchanges and grants into JSON values and
 * back. Two templates carry the shared work for lists: one wraps every item in an object through a
 * writer, the other checks the array and its items and hands their fields to a reader. Each writer
 * and its reader must use the same member names and kinds, since nothing but these names links
 * them.
 */
#include "testbed/website/records.hpp"

#include <limits>

#include "testbed/wire/wire.hpp"

namespace tovik::testbed::records {
namespace {

using tovik_json::Object;
using tovik_json::Value;

// The writer fills a fresh object per item, and the order of the items is kept. An empty vector
// gives an empty array.
template <class T, class Write>
Value list(const std::vector<T>& items, Write write) {
  tovik_json::Array array;
  for (const T& item : items) {
    Object o;
    write(o, item);
    array.emplace_back(std::move(o));
  }
  return Value(std::move(array));
}

// The first item that is not readable ends the whole conversion with its error, so a caller never
// gets a partial list. The text in `what` names the record in messages.
template <class T, class Read>
Result<std::vector<T>> list_of(const Value& value, std::string_view what, Read read) {
  if (value.array() == nullptr) return fail("{}: not an array", what);
  std::vector<T> out;
  for (const Value& item : *value.array()) out.push_back(TRY(read(TRY(wire::Fields::of(item, what)))));
  return out;
}

}  // namespace

Value website_options(const website::Website::Options& options) {
  Object o;
  wire::put_flag(o, "https", options.https);
  wire::put_number(o, "port", options.port);
  tovik_json::Array accounts;
  // Each account is a two-element list of name and password, not a member keyed by name.
  for (const auto& [name, password] : options.accounts)
    accounts.push_back(wire::bytes_list_value({name, password}));
  wire::put_value(o, "accounts", Value(std::move(accounts)));
  wire::put_flag(o, "remember", options.remember);
  return Value(std::move(o));
}

Result<website::Website::Options> website_options_of(const Value& value) {
  const wire::Fields f = TRY(wire::Fields::of(value, "website options"));
  website::Website::Options options;
  options.https = TRY(f.flag("https"));
  // The limit passed here is 65535, so the narrowing cast loses nothing.
  options.port = static_cast<std::uint16_t>(TRY(f.number("port", std::numeric_limits<std::uint16_t>::max())));
  for (const Value& account : *TRY(f.array("accounts"))) {
    const tovik_json::Array* pair = account.array();
    if (pair == nullptr || pair->size() != 2)
      return fail("website options: an account is not a name and a password");
    // If a name comes twice, emplace keeps the first password and ignores the later one.
    options.accounts.emplace(TRY(wire::bytes_of((*pair)[0], "account name")),
                             TRY(wire::bytes_of((*pair)[1], "password")));
  }
  options.remember = TRY(f.flag("remember"));
  return options;
}

Value logins(const std::vector<website::Login>& logins) {
  return list(logins, [](Object& o, const website::Login& l) {
    wire::put_bytes(o, "port", l.port);
    wire::put_bytes(o, "state", l.state);
    wire::put_bytes(o, "challenge", l.challenge);
    wire::put_bytes(o, "method", l.method);
  });
}

Result<std::vector<website::Login>> logins_of(const Value& value) {
  return list_of<website::Login>(value, "login", [](const wire::Fields& f) -> Result<website::Login> {
    return website::Login{TRY(f.bytes("port")), TRY(f.bytes("state")), TRY(f.bytes("challenge")),
                          TRY(f.bytes("method"))};
  });
}

Value exchanges(const std::vector<website::Exchange>& exchanges) {
  return list(exchanges, [](Object& o, const website::Exchange& e) {
    wire::put_bytes(o, "code", e.code);
    wire::put_bytes(o, "verifier", e.verifier);
    wire::put_bytes(o, "port", e.port);
    wire::put_flag(o, "verified", e.verified);
  });
}

Result<std::vector<website::Exchange>> exchanges_of(const Value& value) {
  return list_of<website::Exchange>(value, "exchange",
                                    [](const wire::Fields& f) -> Result<website::Exchange> {
                                      return website::Exchange{TRY(f.bytes("code")), TRY(f.bytes("verifier")),
                                                               TRY(f.bytes("port")), TRY(f.flag("verified"))};
                                    });
}

Value grants(const std::vector<website::Grant>& grants) {
  return list(grants, [](Object& o, const website::Grant& g) {
    wire::put_bytes(o, "token", g.token);
    // The member is left out when no remember token was granted. The reader tests for its
    // presence, so an absent token and an empty one stay distinct.
    if (g.remember) wire::put_bytes(o, "remember", *g.remember);
  });
}

Result<std::vector<website::Grant>> grants_of(const Value& value) {
  return list_of<website::Grant>(value, "grant", [](const wire::Fields& f) -> Result<website::Grant> {
    website::Grant g{TRY(f.bytes("token")), std::nullopt};
    if (f.has("remember")) g.remember = TRY(f.bytes("remember"));
    return g;
  });
}

}  // namespace tovik::testbed::records
