/*
 * Seals and opens small secrets with AES-256-GCM under a key file that belongs to the user. Both
 * directions check the size, fetch the key through user_key, which makes one on first use, and
 * then run the cipher with the entropy phrase as associated data. A blob is the version byte, the
 * nonce, the ciphertext and the tag, in that order, and unprotect relies on exactly that layout.
 * The key file is the only state kept between calls; losing it makes the blobs sealed with it
 * unreadable.
 */
#include "dpapi/dpapi.hpp"

#include <fcntl.h>
#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "base/hex.hpp"
#include "dpapi/phrase.hpp"
#include "platform/fd.hpp"
#include "platform/files.hpp"
#include "platform/random.hpp"
#include "platform/system_error.hpp"

namespace tovik_dpapi {
namespace {

using tovik::Error;
using tovik::Result;
namespace fs = std::filesystem;

constexpr std::size_t key_bytes = 32;
constexpr std::size_t nonce_bytes = 12;
constexpr std::size_t tag_bytes = 16;
constexpr std::uint8_t blob_version = 1;  // first byte of every blob
// 29 bytes, so sealing the 5 bytes of "token" gives a blob of 34.
constexpr std::size_t overhead_bytes = 1 + nonce_bytes + tag_bytes;

using Key = std::array<std::uint8_t, key_bytes>;

// One error for a short blob, a wrong version and a failed tag check, so callers can't tell these
// apart.
Error damaged() { return Error::io(EINVAL, "the sealed data is damaged or belongs to another user"); }

Result<Key> read_key(const fs::path& path) {
  // One byte past the key tells a longer file, which is no key either.
  auto bytes = TRY(tovik::platform::read_capped(path, key_bytes + 1, tovik::platform::Longer::cut));
  if (bytes.size() != key_bytes) {
    return tovik::fail(Error::io(EINVAL, fmt::format("{} is not a data-protection key", path.string())));
  }
  Key key;
  std::copy(bytes.begin(), bytes.end(), key.begin());
  return key;
}

// Makes a new key under a temporary name and links it into place, so that a
// reader never sees a half-written key and two processes racing to make one
// both end up with the same key.
Result<Key> create_key(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return tovik::fail(tovik::platform::system_error(ec));
  ::chmod(path.parent_path().c_str(), 0700);

  Key key;
  if (!tovik::platform::random_bytes(key)) {
    return tovik::fail(Error::io(EIO, "no random bytes for a data-protection key"));
  }
  // The random suffix, 16 hex digits once encoded, keeps processes that make a key at the same
  // moment from sharing a temporary.
  std::array<std::uint8_t, 8> suffix;
  if (!tovik::platform::random_bytes(suffix)) {
    return tovik::fail(Error::io(EIO, "no random bytes for a data-protection key"));
  }
  const fs::path temp =
      path.string() + "." + tovik::hex::encode(std::span<const std::uint8_t>(suffix)) + ".partial";
  // O_EXCL refuses a name that already exists, even as a link, and the mode is given at creation
  // so that the key is at no time readable by others.
  tovik::platform::UniqueFd file(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!file) return tovik::fail(Error::from_errno(errno));
  tovik::Status written = tovik::platform::write_all(
      file.get(), std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
  // Flushed before the link below, so that after a crash the final name doesn't stand for a key
  // that never reached the disk.
  if (written && ::fsync(file.get()) != 0) written = tovik::fail(Error::from_errno(errno));
  file.reset();
  if (!written) {
    ::unlink(temp.c_str());
    return tovik::fail(written.error());
  }
  // Unlike a rename, link fails when the name exists, so a key already in place is never
  // overwritten.
  const int linked = ::link(temp.c_str(), path.c_str());
  // Saved at once, because the unlink that follows may change errno.
  const int link_errno = errno;
  ::unlink(temp.c_str());
  if (linked != 0) {
    if (link_errno == EEXIST) return read_key(path);  // another process won the race
    return tovik::fail(Error::from_errno(link_errno));
  }
  return key;
}

// Only a missing file leads to a new key. An unreadable file or one of the wrong size is returned
// as an error, since replacing it would cut off the blobs sealed with the old key.
Result<Key> user_key() {
  const fs::path path = TRY(key_path());
  auto key = read_key(path);
  if (key) return key;
  const Error* io = tovik::find_kind(key.error(), tovik::Kind::system_io);
  if (io == nullptr || tovik::platform::failure_of(*io) != tovik::platform::Failure::not_found) return key;
  return create_key(path);
}

// Releases the handle on every return path. Pass it by reference: a copy would release the same
// handle twice.
struct Cipher {
  gnutls_aead_cipher_hd_t handle = nullptr;
  ~Cipher() {
    if (handle != nullptr) gnutls_aead_cipher_deinit(handle);
  }
};

tovik::Status open_cipher(Cipher& cipher, Key& key) {
  gnutls_datum_t datum{key.data(), static_cast<unsigned>(key.size())};
  if (gnutls_aead_cipher_init(&cipher.handle, GNUTLS_CIPHER_AES_256_GCM, &datum) < 0) {
    // Cleared so that the destructor doesn't release a handle that was never set up.
    cipher.handle = nullptr;
    return tovik::fail(Error::io(EIO, "AES-256-GCM is not available"));
  }
  return {};
}

}  // namespace

Result<fs::path> key_path() {
  fs::path base;
  // Only an absolute path counts; an empty or relative value falls through to HOME, which is held
  // to the same rule before the password database is asked. With HOME=/home/u alone, the key is
  // /home/u/.local/share/corravel-launcher/data-protection.key.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
    base = data;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
      const passwd* pw = ::getpwuid(::getuid());
      if (pw == nullptr || pw->pw_dir == nullptr) {
        return tovik::fail(Error::io(ENOENT, "the user has no home folder for a data-protection key"));
      }
      home = pw->pw_dir;
    }
    base = fs::path(home) / ".local" / "share";
  }
  return base / "corravel-launcher" / "data-protection.key";
}

Result<std::string> protect(std::span<const std::uint8_t> plain) {
  if (plain.size() >= too_large_bytes) return tovik::fail(Error::io(EINVAL, "too large to seal"));
  Key key = TRY(user_key());
  Cipher cipher;
  TRY_VOID(open_cipher(cipher, key));

  std::string out(overhead_bytes + plain.size(), '\0');
  auto* bytes = reinterpret_cast<std::uint8_t*>(out.data());
  bytes[0] = blob_version;
  std::uint8_t* nonce = bytes + 1;
  // GCM must not use a nonce twice under one key, so each blob draws its own. This is also why
  // sealing the same text twice gives different blobs.
  if (!tovik::platform::random_bytes(std::span(nonce, nonce_bytes))) {
    return tovik::fail(Error::io(EIO, "no random bytes to seal with"));
  }
  // Holds the room available on entry and the length written on return. GnuTLS puts the tag
  // straight after the ciphertext, so both fit the space behind the nonce.
  std::size_t sealed_size = plain.size() + tag_bytes;
  if (gnutls_aead_cipher_encrypt(cipher.handle, nonce, nonce_bytes, entropy_phrase.data(),
                                 entropy_phrase.size(), tag_bytes, plain.data(), plain.size(),
                                 bytes + 1 + nonce_bytes, &sealed_size) < 0 ||
      sealed_size != plain.size() + tag_bytes) {
    return tovik::fail(Error::io(EIO, "cannot seal the data"));
  }
  return out;
}

Result<std::string> unprotect(std::span<const std::uint8_t> sealed) {
  if (sealed.size() >= too_large_bytes) return tovik::fail(Error::io(EINVAL, "too large to seal"));
  // The length check also keeps the subtractions below from wrapping around. Exactly 29 bytes is
  // valid and opens to an empty string.
  if (sealed.size() < overhead_bytes || sealed[0] != blob_version) return tovik::fail(damaged());
  Key key = TRY(user_key());
  Cipher cipher;
  TRY_VOID(open_cipher(cipher, key));

  const std::uint8_t* nonce = sealed.data() + 1;
  const std::uint8_t* body = nonce + nonce_bytes;
  const std::size_t body_size = sealed.size() - 1 - nonce_bytes;
  // For a 34-byte blob the body is 21 bytes, ciphertext and tag together, which leaves 5 for the
  // plaintext.
  std::string out(body_size - tag_bytes, '\0');
  std::size_t plain_size = out.size();
  // GnuTLS wants a writable pointer even for an empty plaintext.
  std::uint8_t empty = 0;
  auto* target = out.empty() ? &empty : reinterpret_cast<std::uint8_t*>(out.data());
  // Decryption checks the tag, so a changed byte in the body, another key or another phrase all
  // end here, and nothing from out is returned.
  if (gnutls_aead_cipher_decrypt(cipher.handle, nonce, nonce_bytes, entropy_phrase.data(),
                                 entropy_phrase.size(), tag_bytes, body, body_size, target,
                                 &plain_size) < 0 ||
      plain_size != out.size()) {
    return tovik::fail(damaged());
  }
  return out;
}

// Passes the bytes on by length, so zero bytes inside the text are kept.
Result<std::string> protect(std::string_view plain) {
  return protect(std::span(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size()));
}

Result<std::string> unprotect(std::string_view sealed) {
  return unprotect(std::span(reinterpret_cast<const std::uint8_t*>(sealed.data()), sealed.size()));
}

}  // namespace tovik_dpapi
