/*
 * Turns a realm server's options and what it saw into JSON values and back. The functions come in
 * pairs, realm_options with realm_options_of and seen with seen_of, and both halves must agree on
 * field names and kinds. A new script step needs a branch in both step and step_of. Reading
 * returns the first error a field gives; writing options fails only on a Reply that cannot be
 * named.
 */
#include "testbed/realm/records.hpp"

#include <limits>

#include "testbed/realm/accounts.hpp"
#include "testbed/wire/wire.hpp"

namespace tovik::testbed::records {
namespace {

using tovik_json::Object;
using tovik_json::Value;

using Answerer = std::string (*)(const std::string&);

// The one Reply that crosses, by its name on the wire.
constexpr std::string_view account_reply = "account";

// The last branch takes whatever the others left to be a Reply. A new kind of step must be tested
// before it, or std::get throws.
Result<Value> step(const realm::Step& s) {
  Object o;
  if (std::holds_alternative<realm::Receive>(s)) {
    wire::put_text(o, "step", "receive");
  } else if (const auto* send = std::get_if<realm::Send>(&s)) {
    wire::put_text(o, "step", "send");
    // Written as bytes, not text, since a payload need not be valid text; the same goes for raw
    // bytes and close reasons.
    wire::put_bytes(o, "payload", send->payload);
  } else if (const auto* raw = std::get_if<realm::SendRaw>(&s)) {
    wire::put_text(o, "step", "send_raw");
    wire::put_bytes(o, "bytes", raw->bytes);
  } else if (std::holds_alternative<realm::Finish>(s)) {
    wire::put_text(o, "step", "finish");
  } else if (const auto* close = std::get_if<realm::Close>(&s)) {
    wire::put_text(o, "step", "close");
    wire::put_number(o, "code", close->code);
    wire::put_bytes(o, "reason", close->reason);
  } else {
    // target() is null unless the function holds exactly this pointer type, so a lambda that
    // merely calls account_answer is refused too. The second test refuses other functions of the
    // same signature.
    const Answerer* answerer = std::get<realm::Reply>(s).answer.target<Answerer>();
    if (answerer == nullptr || *answerer != &realm::account_answer) {
      return fail("a Reply other than account_answer cannot run in the testbed host");
    }
    wire::put_text(o, "step", "reply");
    wire::put_text(o, "answer", account_reply);
  }
  return Value(std::move(o));
}

// The reverse of step; an unknown kind is an error, not a step left out, which would shift the
// rest of the script.
Result<realm::Step> step_of(const Value& value) {
  const wire::Fields f = TRY(wire::Fields::of(value, "script step"));
  const std::string kind = TRY(f.text("step"));
  if (kind == "receive") return realm::Step(realm::Receive{});
  if (kind == "send") return realm::Step(realm::Send{TRY(f.bytes("payload"))});
  if (kind == "send_raw") return realm::Step(realm::SendRaw{TRY(f.bytes("bytes"))});
  if (kind == "finish") return realm::Step(realm::Finish{});
  if (kind == "close") return realm::Step(realm::Close{TRY(f.number("code")), TRY(f.bytes("reason"))});
  if (kind == "reply") {
    if (TRY(f.text("answer")) != account_reply)
      return fail("script step: no answer named {}", TRY(f.text("answer")));
    // The name becomes this process's own account_answer, held as a plain function pointer, so
    // step() would accept the result again.
    return realm::Step(realm::Reply{&realm::account_answer});
  }
  return fail("script step: no step named {}", kind);
}

}  // namespace

Result<Value> realm_options(const realm::Options& options) {
  Object o;
  wire::put_bytes(o, "cert_pem", options.cert_pem);
  wire::put_bytes(o, "key_pem", options.key_pem);
  wire::put_bytes(o, "alpn", options.alpn);
  tovik_json::Array script;
  // One step that cannot cross fails the whole call, so no shortened script gets out. The array
  // keeps the order in which the steps are played.
  for (const realm::Step& s : options.script) script.push_back(TRY(step(s)));
  wire::put_value(o, "script", Value(std::move(script)));
  wire::put_bytes(o, "listen", options.listen);
  return Value(std::move(o));
}

Result<realm::Options> realm_options_of(const Value& value) {
  const wire::Fields f = TRY(wire::Fields::of(value, "realm options"));
  realm::Options options;
  options.cert_pem = TRY(f.bytes("cert_pem"));
  options.key_pem = TRY(f.bytes("key_pem"));
  options.alpn = TRY(f.bytes("alpn"));
  for (const Value& s : *TRY(f.array("script"))) options.script.push_back(TRY(step_of(s)));
  options.listen = TRY(f.bytes("listen"));
  return options;
}

Value seen(const realm::Seen& seen) {
  Object o;
  wire::put_value(o, "frames", wire::bytes_list_value(seen.frames));
  tovik_json::Array closes;
  for (const realm::ClientClose& c : seen.closes) {
    Object close;
    wire::put_flag(close, "application", c.application);
    wire::put_number(close, "code", c.code);
    wire::put_bytes(close, "reason", c.reason);
    closes.emplace_back(std::move(close));
  }
  wire::put_value(o, "closes", Value(std::move(closes)));
  // The count starts at 0 and only goes up, so the cast to unsigned keeps its value.
  wire::put_number(o, "handshakes", static_cast<std::uint64_t>(seen.handshakes));
  wire::put_value(o, "clients", wire::bytes_list_value(seen.clients));
  return Value(std::move(o));
}

Result<realm::Seen> seen_of(const Value& value) {
  const wire::Fields f = TRY(wire::Fields::of(value, "seen"));
  realm::Seen seen;
  seen.frames = TRY(wire::bytes_list(*TRY(f.array("frames")), "frame"));
  for (const Value& c : *TRY(f.array("closes"))) {
    const wire::Fields close = TRY(wire::Fields::of(c, "client close"));
    seen.closes.push_back(realm::ClientClose{.application = TRY(close.flag("application")),
                                             .code = TRY(close.number("code")),
                                             .reason = TRY(close.bytes("reason"))});
  }
  // The int maximum goes along as the bound, so that the cast back to int fits.
  seen.handshakes = static_cast<int>(TRY(f.number("handshakes", std::numeric_limits<int>::max())));
  seen.clients = TRY(wire::bytes_list(*TRY(f.array("clients")), "client"));
  return seen;
}

}  // namespace tovik::testbed::records
