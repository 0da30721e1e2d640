/*
 * Folds certificate files and a deny list into one byte string, and turns that string back into a
 * check of a server's certificate chain. read_trust reads the files, parses the deny list and
 * passes the parts to Trust::encode. It doesn't parse the certificates, so a damaged one comes to
 * light in Trust::verifier, after Trust::decode has split the string again. The verifier owns one
 * GnuTLS trust list per certificate until its destructor runs, and verify changes none of its
 * members.
 */
#include "realm-trust/trust.hpp"

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <algorithm>
#include <cstring>

#include "base/gnutls_error.hpp"
#include "base/hex.hpp"
#include "base/sha256.hpp"
#include "base/utf8.hpp"
#include "json/value.hpp"
#include "platform/files.hpp"
#include "platform/narrow_path.hpp"
#include "platform/socket.hpp"
#include "platform/system_error.hpp"

namespace tovik_realm_trust {

using tovik::Error;
using tovik::gnutls_error;
using tovik::Result;
using tovik::Status;

namespace {

// Marks the structured form. After it come the legacy and the root certificate, each behind a
// 4-byte big-endian length, then a 2-byte count and the fingerprints. A 500-byte legacy
// certificate, no root and one denial take 8 + 4 + 500 + 4 + 2 + 32 = 550 bytes.
constexpr std::string_view trust_magic = "TVKREALM";

// The first invalid spot of a text that is not UTF-8, in the words of a decoder.
Error utf8_error(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t length = 0;
    if (!tovik::utf8::decode(text.substr(at), length)) {
      // A sequence counts as cut short only if it reaches the end of the text and starts at 0xC2
      // or above, the lowest byte that can lead a multi-byte character.
      if (at + length >= text.size() && length > 0 && static_cast<unsigned char>(text[at]) >= 0xC2) {
        return Error(fmt::format("incomplete utf-8 byte sequence from index {}", at));
      }
      return Error(fmt::format("invalid utf-8 sequence of {} bytes from index {}", length, at));
    }
    at += length;
  }
  // Both callers come here after valid() has refused the text, so this is a fallback for a text in
  // which the walk finds no bad spot.
  return Error("invalid utf-8");
}

// A missing file gives an empty optional, an empty file gives a present empty string, and other
// read failures stay errors. Missing is told apart by the error's cause, because the outer error
// describes the read as a whole.
Result<std::optional<std::string>> read_optional(const std::filesystem::path& path) {
  auto bytes = tovik::platform::read_capped(
      path, max_trust_file_bytes, tovik::platform::Longer::fail,
      {.cannot_read = "reading {path}", .too_long = "{path} is larger than {max} bytes"});
  if (!bytes) {
    const tovik::Error* io = bytes.error().cause();
    if (io != nullptr && tovik::platform::failure_of(*io) == tovik::platform::Failure::not_found) {
      return std::optional<std::string>();
    }
    return tovik::fail(std::move(bytes).error());
  }
  return std::optional<std::string>(std::move(*bytes));
}

// Colons are dropped wherever they stand, so "AB:CD:..." and "ABCD..." are read alike. The 64
// digits are counted as bytes after that.
Result<Fingerprint> parse_fingerprint(std::string_view word) {
  std::string digits;
  for (const char c : word) {
    if (c != ':') digits += c;
  }
  if (digits.size() != 2 * fingerprint_bytes) {
    return tovik::fail("a fingerprint is {} hex digits: {}", 2 * fingerprint_bytes, tovik_json::quote(word));
  }
  Fingerprint out{};
  for (std::size_t i = 0; i < fingerprint_bytes; ++i) {
    const std::string_view pair = std::string_view(digits).substr(2 * i, 2);
    // Pairs are cut by byte and can split a character. A two-byte character starting at an odd
    // offset leaves half of itself in this pair and is reported here, with an index within the
    // pair; one at an even offset fills a whole pair and fails as not hex.
    if (!tovik::utf8::valid(pair)) return tovik::fail(utf8_error(pair));
    const auto byte = tovik::hex::decode(pair);
    if (!byte) return tovik::fail("not a hex fingerprint: {}", tovik_json::quote(word));
    out[i] = (*byte)[0];
  }
  return out;
}

// The first word of a line: everything up to the first white space.
std::string_view first_word(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t length = 1;
    const auto c = tovik::utf8::decode(text.substr(at), length);
    if (c && tovik::utf8::is_white_space(*c)) break;
    at += length;
  }
  return text.substr(0, at);
}

Result<std::vector<Fingerprint>> parse_deny_list(std::string_view text) {
  std::vector<Fingerprint> list;
  std::size_t number = 0;
  while (!text.empty()) {
    // Blank and comment lines are counted too, so the number in an error matches the line in the
    // file.
    ++number;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a newline must empty the text explicitly: npos + 1 wraps to 0, and the
    // loop would read the same line forever.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The comment is cut before trimming, so a line such as "   # note" becomes empty and is
    // skipped.
    if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    line = tovik::utf8::trim(line);
    if (line.empty()) continue;
    // Text after the first word is ignored, which leaves room for a remark without a '#'.
    auto fingerprint = parse_fingerprint(first_word(line));
    if (!fingerprint) {
      return tovik::fail(std::move(fingerprint).error().context(fmt::format("deny list line {}", number)));
    }
    // Repeats are skipped before the limit is checked, so they don't use it up: 256 distinct
    // fingerprints pass and the 257th fails.
    if (std::find(list.begin(), list.end(), *fingerprint) != list.end()) continue;
    list.push_back(*fingerprint);
    if (list.size() > max_denied_fingerprints) {
      return tovik::fail("the deny list holds more than {} fingerprints", max_denied_fingerprints);
    }
  }
  return list;
}

// Big-endian: 00 00 01 F4 gives 256 + 244 = 500. The caller must have checked that four bytes are
// there. The unsigned char casts keep bytes from 0x80 up from turning negative where char is
// signed.
std::uint32_t read_u32(std::string_view bytes) {
  return (std::uint32_t{static_cast<unsigned char>(bytes[0])} << 24) |
         (std::uint32_t{static_cast<unsigned char>(bytes[1])} << 16) |
         (std::uint32_t{static_cast<unsigned char>(bytes[2])} << 8) |
         std::uint32_t{static_cast<unsigned char>(bytes[3])};
}

void put_u32(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v >> 24);
  out += static_cast<char>(v >> 16);
  out += static_cast<char>(v >> 8);
  out += static_cast<char>(v);
}

// Takes one length-prefixed certificate off the front and moves the cursor past it, so calls must
// follow the order in which encode wrote the parts. Length 0 stands for absent, which means an
// empty certificate comes back as none.
Result<std::optional<std::string>> take_part(std::string_view& cursor) {
  if (cursor.size() < 4) return tovik::fail("the realm trust is cut short");
  const std::uint32_t length = read_u32(cursor);
  cursor.remove_prefix(4);
  // Checked before anything is cut: a length of 500 with 10 bytes left fails here. The part is
  // then copied and doesn't depend on the blob's lifetime.
  if (length > max_cert_bytes || length > cursor.size()) return tovik::fail("the realm trust is malformed");
  std::optional<std::string> part;
  if (length > 0) part = std::string(cursor.substr(0, length));
  cursor.remove_prefix(length);
  return part;
}

// A trust list whose only anchor is one certificate.
Result<gnutls_x509_trust_list_t> anchor_list(const std::string& der) {
  // On success the caller owns the list and has to release it; on failure nothing is left to free.
  gnutls_x509_trust_list_t list = nullptr;
  int rc = gnutls_x509_trust_list_init(&list, 0);
  if (rc < 0) return tovik::fail(gnutls_error(rc, "cannot make a trust list"));
  const gnutls_datum_t datum{reinterpret_cast<unsigned char*>(const_cast<char*>(der.data())),
                             static_cast<unsigned>(der.size())};
  rc = gnutls_x509_trust_list_add_trust_mem(list, &datum, nullptr, GNUTLS_X509_FMT_DER, 0, 0);
  // The call returns how many anchors it added, so 0 is a failure as well, though it carries no
  // GnuTLS error code.
  if (rc <= 0) {
    gnutls_x509_trust_list_deinit(list, 1);
    if (rc == 0) return tovik::fail("invalid certificate: no certificate could be read as a trust anchor");
    return tovik::fail(gnutls_error(rc, "invalid certificate"));
  }
  return list;
}

// One ordinary X.509 path validation against one trust list, for a server.
Status check_path(gnutls_x509_trust_list_t list, const std::vector<gnutls_x509_crt_t>& chain,
                  std::string_view server_name) {
  // These entries hold bare pointers, so name and ip are declared outside the branches and live
  // until the verify call has returned.
  std::vector<gnutls_typed_vdata_st> data;
  std::string name(server_name);
  // An IP address has to be matched against the certificate's address entries, not its DNS names,
  // so the kind of name decides the type of the entry.
  const std::optional<tovik::platform::SocketAddress> ip = tovik::platform::SocketAddress::of_ip(name, 0);
  if (ip) {
    const std::span<const std::uint8_t> bytes = ip->ip_bytes();
    data.push_back({GNUTLS_DT_IP_ADDRESS, const_cast<unsigned char*>(bytes.data()),
                    static_cast<unsigned>(bytes.size())});
  } else {
    // Size 0 tells GnuTLS that the text ends at a NUL. A string_view doesn't promise one, hence
    // the copy in name.
    data.push_back({GNUTLS_DT_DNS_HOSTNAME, reinterpret_cast<unsigned char*>(name.data()), 0});
  }
  // Makes GnuTLS refuse a chain whose extended key usage rules out TLS server use.
  data.push_back({GNUTLS_DT_KEY_PURPOSE_OID,
                  reinterpret_cast<unsigned char*>(const_cast<char*>(GNUTLS_KP_TLS_WWW_SERVER)), 0});
  unsigned status = 0;
  const int rc = gnutls_x509_trust_list_verify_crt2(list, const_cast<gnutls_x509_crt_t*>(chain.data()),
                                                    static_cast<unsigned>(chain.size()), data.data(),
                                                    static_cast<unsigned>(data.size()), 0, &status, nullptr);
  // A negative rc means the check itself could not be carried out. A refused chain gives rc 0 or
  // more with bits set in status.
  if (rc < 0) return tovik::fail(gnutls_error(rc, "certificate check failed"));
  if (status == 0) return {};
  gnutls_datum_t text{};
  // Used if GnuTLS can't put the status into words: 66 would read "status 0x42".
  std::string words = fmt::format("status {:#x}", status);
  if (gnutls_certificate_verification_status_print(status, GNUTLS_CRT_X509, &text, 0) >= 0) {
    words.assign(reinterpret_cast<const char*>(text.data), text.size);
    // GnuTLS allocated the text, so it is freed once words holds a copy.
    gnutls_free(text.data);
  }
  return tovik::fail("invalid peer certificate: {}", words);
}

bool is_ip(std::string_view name) { return tovik::platform::SocketAddress::of_ip(name, 0).has_value(); }

}  // namespace

Result<std::vector<Fingerprint>> read_deny_list(std::string_view bytes) {
  if (!tovik::utf8::valid(bytes)) {
    // The whole file is checked before it is split into lines, so the index in the cause counts
    // from the start of the file.
    return tovik::fail(Error("realm-deny.txt is not UTF-8").caused_by(utf8_error(bytes)));
  }
  return parse_deny_list(bytes);
}

Result<std::string> read_trust(std::filesystem::path path) {
  // For a bare "server.der" the parent is empty, and the other two names are then looked up in the
  // current directory.
  const std::filesystem::path folder = path.parent_path();
  auto legacy = TRY(read_optional(path));
  auto root = TRY(read_optional(folder / realm_ca_file));
  auto deny_text = TRY(read_optional(folder / realm_deny_file));
  std::vector<Fingerprint> denied;
  // A deny file that exists but can't be read or parsed fails the whole call; carrying on would
  // silently drop its denials.
  if (deny_text) denied = TRY(read_deny_list(*deny_text));
  if (!legacy && !root) {
    return tovik::fail("{} is missing, and there is no realm-ca.der beside it",
                       tovik::platform::shown_path(path));
  }
  return Trust::encode(Trust{std::move(denied), std::move(legacy), std::move(root)});
}

Result<Trust> Trust::decode(std::string_view blob) {
  if (blob.size() < trust_magic.size() || blob.substr(0, trust_magic.size()) != trust_magic) {
    // Nothing is checked here: whatever the bytes are, they get parsed as a certificate when
    // verifier() loads them.
    return Trust{{}, std::string(blob), std::nullopt};
  }
  std::string_view cursor = blob.substr(trust_magic.size());
  Trust trust;
  trust.legacy = TRY(take_part(cursor));
  trust.root = TRY(take_part(cursor));
  if (cursor.size() < 2) return tovik::fail("the realm trust is cut short");
  const std::size_t count = (std::size_t{static_cast<unsigned char>(cursor[0])} << 8) |
                            std::size_t{static_cast<unsigned char>(cursor[1])};
  cursor.remove_prefix(2);
  if (count > max_denied_fingerprints) {
    return tovik::fail("the realm trust denies more than {}", max_denied_fingerprints);
  }
  // The size has to match exactly, so trailing bytes are refused too: a count of 2 needs 64 bytes.
  // This check also keeps the memcpy below within the blob.
  if (cursor.size() != fingerprint_bytes * count) {
    return tovik::fail("the realm trust's deny list is malformed");
  }
  if (!trust.legacy && !trust.root) return tovik::fail("the realm trust trusts no certificate");
  trust.denied.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::memcpy(trust.denied[i].data(), cursor.data() + fingerprint_bytes * i, fingerprint_bytes);
  }
  return trust;
}

std::string Trust::encode(const Trust& trust) {
  // A certificate file that itself begins with the magic would be read back
  // as a blob, trusting whatever it wraps: it goes in the structured form.
  if (trust.legacy && !trust.root && trust.denied.empty() && !trust.legacy->starts_with(trust_magic)) {
    return *trust.legacy;
  }
  std::string out(trust_magic);
  // decode reads the legacy part first and the root second, so this order is part of the format.
  for (const auto* part : {&trust.legacy, &trust.root}) {
    put_u32(out, part->has_value() ? static_cast<std::uint32_t>((*part)->size()) : 0);
    if (part->has_value()) out += **part;
  }
  // The count goes out high byte first; the limit of 256 becomes 01 00.
  out += static_cast<char>(trust.denied.size() >> 8);
  out += static_cast<char>(trust.denied.size());
  for (const auto& f : trust.denied) out.append(reinterpret_cast<const char*>(f.data()), f.size());
  return out;
}

Result<std::shared_ptr<const RealmVerifier>> Trust::verifier(const Trust& trust) {
  // The object exists before the lists do, so if the second certificate fails, the destructor
  // frees the first list. The constructor is private, which rules out make_shared.
  std::shared_ptr<RealmVerifier> v(new RealmVerifier());
  if (trust.root) v->root_ = TRY(anchor_list(*trust.root));
  if (trust.legacy) v->legacy_ = TRY(anchor_list(*trust.legacy));
  if (!v->root_ && !v->legacy_) return tovik::fail("the trust names no certificate");
  v->denied_ = trust.denied;
  return std::shared_ptr<const RealmVerifier>(std::move(v));
}

RealmVerifier::~RealmVerifier() {
  // The 1 also frees the certificates held inside the list, not just the list.
  if (root_) gnutls_x509_trust_list_deinit(static_cast<gnutls_x509_trust_list_t>(root_), 1);
  if (legacy_) gnutls_x509_trust_list_deinit(static_cast<gnutls_x509_trust_list_t>(legacy_), 1);
}

Status RealmVerifier::verify(std::span<const std::string_view> chain, std::string_view server_name) const {
  if (chain.empty()) return tovik::fail("the server presented no certificate");
  // The hash covers the DER bytes as presented and is compared before anything is parsed, so a
  // denial holds whichever anchor would have accepted the chain. Other certificates in the chain
  // are not looked up.
  const tovik::Sha256::Digest digest = tovik::Sha256::of(chain.front());
  for (const Fingerprint& f : denied_) {
    if (std::equal(f.begin(), f.end(), digest.begin())) {
      return tovik::fail("invalid peer certificate: revoked (the certificate is on the deny list)");
    }
  }
  std::vector<gnutls_x509_crt_t> certs;
  // Frees the parsed certificates on every way out. It is declared after certs and so is destroyed
  // before the vector it refers to.
  struct Release {
    std::vector<gnutls_x509_crt_t>& certs;
    ~Release() {
      for (auto c : certs) gnutls_x509_crt_deinit(c);
    }
  } release{certs};
  for (const std::string_view der : chain) {
    gnutls_x509_crt_t crt = nullptr;
    int rc = gnutls_x509_crt_init(&crt);
    if (rc < 0) return tovik::fail(gnutls_error(rc, "cannot read the server certificate"));
    // Stored before the import, so that a certificate that fails to parse is released as well.
    certs.push_back(crt);
    const gnutls_datum_t datum{reinterpret_cast<unsigned char*>(const_cast<char*>(der.data())),
                               static_cast<unsigned>(der.size())};
    rc = gnutls_x509_crt_import(crt, &datum, GNUTLS_X509_FMT_DER);
    if (rc < 0) return tovik::fail(gnutls_error(rc, "invalid peer certificate: bad encoding"));
  }
  std::optional<Error> root_error;
  if (root_) {
    auto checked = check_path(static_cast<gnutls_x509_trust_list_t>(root_), certs, server_name);
    if (checked) return {};
    // Kept, not returned, because the legacy certificate may still accept the chain.
    root_error = std::move(checked).error();
  }
  if (legacy_) {
    const std::string_view name = is_ip(server_name) ? std::string_view(legacy_name_) : server_name;
    auto checked = check_path(static_cast<gnutls_x509_trust_list_t>(legacy_), certs, name);
    if (checked) return {};
    if (!root_error) return checked;
  }
  if (root_error) return tovik::fail(std::move(*root_error));
  // Reached only with neither list set, a state that Trust::verifier refuses to build.
  return tovik::fail("no certificate is trusted");
}

std::string RealmVerifier::debug() const {
  std::string denied;
  for (const Fingerprint& f : denied_) {
    if (!denied.empty()) denied += ", ";
    denied += tovik::hex::encode(std::span<const std::uint8_t>(f));
  }
  // The trust lists appear only as present or absent, while the denied fingerprints are written
  // out in hex.
  return fmt::format(
      "RealmVerifier {{ root: {}, legacy: {}, denied: [{}], signatures: {}, legacy_name: \"{}\" }}",
      root_ ? "Some(X509Verifier)" : "None", legacy_ ? "Some(X509Verifier)" : "None", denied,
      root_ ? "root" : "legacy", legacy_name_);
}

}  // namespace tovik_realm_trust
