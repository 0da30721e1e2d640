/*
 * Turns answers, requests, certificates and portal options into JSON objects and back. Each type
 * has an encoder that fills an Object key by key and a decoder that opens the object with
 * Fields::of and reads the same keys, so a key or its form must change on both sides together. A
 * decoder stops at its first missing or bad field and passes that failure on, so no half-read
 * value gets out. Optional members are left out of the object when unset, and the decoders ask
 * has() before they read them.
 */
#include "testbed/portal/records.hpp"

#include <limits>

#include "testbed/wire/wire.hpp"

namespace tovik::testbed::records {
namespace {

using tovik_json::Object;
using tovik_json::Value;

// Upper bounds handed to the decoders' number reads. Both fit in 16 bits, so the narrowing casts
// after those reads cannot change a number that passed.
constexpr std::uint64_t max_status = 999;
constexpr std::uint64_t max_port = std::numeric_limits<std::uint16_t>::max();

// Writes each header as its own two-element list, so {"Location", "/x"} becomes one inner pair. An
// array, unlike an object keyed by name, keeps the order of the lines and any repeated names.
Value headers(const Headers& headers) {
  tovik_json::Array array;
  for (const auto& [name, value] : headers) {
    array.push_back(wire::bytes_list_value({name, value}));
  }
  return Value(std::move(array));
}

Result<Headers> headers_of(const wire::Fields& fields) {
  Headers out;
  for (const Value& line : *TRY(fields.array("headers"))) {
    const tovik_json::Array* pair = line.array();
    // The size is checked before the elements are indexed; a line with one or three elements fails
    // the whole record rather than being skipped.
    if (pair == nullptr || pair->size() != 2) return fail("a header line is not a name and a value");
    out.emplace_back(TRY(wire::bytes_of((*pair)[0], "header name")),
                     TRY(wire::bytes_of((*pair)[1], "header value")));
  }
  return out;
}

std::chrono::milliseconds millis(std::uint64_t n) {
  return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(n));
}

std::uint64_t count(std::chrono::milliseconds d) {
  // A negative duration is sent as 0, because the cast alone would turn -1 into the largest
  // unsigned number.
  return d.count() < 0 ? 0 : static_cast<std::uint64_t>(d.count());
}

}  // namespace

Value answer(const Answer& a) {
  Object o;
  wire::put_number(o, "status", a.status);
  wire::put_bytes(o, "body", a.body);
  wire::put_value(o, "headers", headers(a.headers));
  wire::put_flag(o, "content_length", a.content_length);
  // An absent key means unset, which keeps an empty raw head distinct from having none; cut_at
  // likewise tells 0 from no cut.
  if (a.raw_head) wire::put_bytes(o, "raw_head", *a.raw_head);
  wire::put_number(o, "delay_ms", count(a.delay));
  wire::put_number(o, "piece", a.piece);
  wire::put_number(o, "pause_ms", count(a.pause));
  wire::put_flag(o, "drip_head", a.drip_head);
  if (a.cut_at) wire::put_number(o, "cut_at", *a.cut_at);
  wire::put_flag(o, "reset", a.reset);
  wire::put_flag(o, "hang", a.hang);
  wire::put_flag(o, "endless_head", a.endless_head);
  return Value(std::move(o));
}

Result<Answer> answer_of(const Value& value) {
  const wire::Fields f = TRY(wire::Fields::of(value, "answer"));
  Answer a;
  a.status = static_cast<std::uint16_t>(TRY(f.number("status", max_status)));
  a.body = TRY(f.bytes("body"));
  a.headers = TRY(headers_of(f));
  a.content_length = TRY(f.flag("content_length"));
  if (f.has("raw_head")) a.raw_head = TRY(f.bytes("raw_head"));
  a.delay = millis(TRY(f.number("delay_ms")));
  a.piece = TRY(f.number("piece"));
  a.pause = millis(TRY(f.number("pause_ms")));
  a.drip_head = TRY(f.flag("drip_head"));
  if (f.has("cut_at")) a.cut_at = TRY(f.number("cut_at"));
  a.reset = TRY(f.flag("reset"));
  a.hang = TRY(f.flag("hang"));
  a.endless_head = TRY(f.flag("endless_head"));
  return a;
}

Value request(const Request& r) {
  Object o;
  wire::put_bytes(o, "method", r.method);
  wire::put_bytes(o, "target", r.target);
  wire::put_bytes(o, "version", r.version);
  wire::put_value(o, "headers", headers(r.headers));
  wire::put_bytes(o, "body", r.body);
  wire::put_bytes(o, "head", r.head);
  return Value(std::move(o));
}

Result<Request> request_of(const Value& value) {
  const wire::Fields f = TRY(wire::Fields::of(value, "request"));
  Request r;
  r.method = TRY(f.bytes("method"));
  r.target = TRY(f.bytes("target"));
  r.version = TRY(f.bytes("version"));
  r.headers = TRY(headers_of(f));
  r.body = TRY(f.bytes("body"));
  r.head = TRY(f.bytes("head"));
  return r;
}

// The nested key pair is flattened into key_der and key_pem beside the certificate's own two
// fields; cert_of puts it back under key.
Value cert(const Cert& c) {
  Object o;
  wire::put_bytes(o, "der", c.der);
  wire::put_bytes(o, "pem", c.pem);
  wire::put_bytes(o, "key_der", c.key.der);
  wire::put_bytes(o, "key_pem", c.key.pem);
  return Value(std::move(o));
}

Result<Cert> cert_of(const Value& value) {
  const wire::Fields f = TRY(wire::Fields::of(value, "certificate"));
  Cert c;
  c.der = TRY(f.bytes("der"));
  c.pem = TRY(f.bytes("pem"));
  c.key.der = TRY(f.bytes("key_der"));
  c.key.pem = TRY(f.bytes("key_pem"));
  return c;
}

Value portal_options(const Portal::Options& options, const std::string& root) {
  Object o;
  wire::put_flag(o, "https", options.https);
  // Takes the separate argument, not options.root, so the caller must already have translated the
  // path.
  wire::put_bytes(o, "root", root);
  if (options.cert) wire::put_value(o, "cert", cert(*options.cert));
  wire::put_bytes(o, "chain_pem", options.chain_pem);
  wire::put_number(o, "port", options.port);
  wire::put_bytes(o, "host", options.host);
  return Value(std::move(o));
}

Result<Portal::Options> portal_options_of(const Value& value) {
  const wire::Fields f = TRY(wire::Fields::of(value, "portal options"));
  Portal::Options options;
  options.https = TRY(f.flag("https"));
  options.root = TRY(f.bytes("root"));
  // The inner TRY gets a pointer to the nested record and the outer one decodes it, so a bad
  // certificate fails the options as a whole.
  if (f.has("cert")) options.cert = TRY(cert_of(*TRY(f.value("cert"))));
  options.chain_pem = TRY(f.bytes("chain_pem"));
  options.port = static_cast<std::uint16_t>(TRY(f.number("port", max_port)));
  options.host = TRY(f.bytes("host"));
  return options;
}

}  // namespace tovik::testbed::records
