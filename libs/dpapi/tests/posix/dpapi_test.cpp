/*
 * Seals and opens blobs with a key that is a file in the user's data folder, and checks that
 * file's place, size and mode. Altered blobs, another user's key, a changed phrase and inputs of 4
 * GiB must be refused. Tests that seal by hand call protect first, because seal_with_phrase reads
 * the key file.
 */
#include "dpapi/dpapi.hpp"

#include <gnutls/crypto.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "dpapi/tests/fixture.hpp"
#include "platform/files.hpp"

namespace tovik_dpapi {
namespace {

namespace fs = std::filesystem;

using testing_dpapi::Dpapi;

// Seals with the user's key the way the stand-in does, but with any
// associated data, to show that the phrase is bound into the blob.
std::string seal_with_phrase(std::string_view plain, std::string_view phrase) {
  auto key = tovik::platform::read_capped(key_path().value(), 64).value();
  gnutls_datum_t datum{reinterpret_cast<unsigned char*>(key.data()), static_cast<unsigned>(key.size())};
  gnutls_aead_cipher_hd_t h;
  EXPECT_EQ(gnutls_aead_cipher_init(&h, GNUTLS_CIPHER_AES_256_GCM, &datum), 0);
  // Version byte, 12-byte nonce, cipher text as long as the plain text, 16-byte tag: "t" takes 1 +
  // 12 + 1 + 16 = 30 bytes.
  std::string out(1 + 12 + plain.size() + 16, '\0');
  out[0] = 1;
  // Room on entry, bytes written on return; the 13 bytes before the cipher text don't count.
  std::size_t size = plain.size() + 16;
  EXPECT_EQ(gnutls_aead_cipher_encrypt(h, out.data() + 1, 12, phrase.data(), phrase.size(), 16, plain.data(),
                                       plain.size(), out.data() + 13, &size),
            0);
  gnutls_aead_cipher_deinit(h);
  return out;
}

TEST_F(Dpapi, KeyIsPrivateAndOutsideTheLauncherFolder) {
  ASSERT_TRUE(protect("x"));
  const fs::path key = key_path().value();
  EXPECT_EQ(key, dir / "alice" / "corravel-launcher" / "data-protection.key");
  struct stat st {};
  ASSERT_EQ(::stat(key.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  // No temporary is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(key.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(Dpapi, DamagedOrForeignBlobsFail) {
  const std::string sealed = protect("remember-token").value();
  std::vector<std::string> bad = {std::string(8, '\0'), "", sealed.substr(0, sealed.size() - 1)};
  // Offset 13 is the first body byte, after 1 + 12; the last byte belongs to the tag.
  for (std::size_t i : {std::size_t{0}, std::size_t{1}, std::size_t{13}, sealed.size() - 1}) {
    std::string flipped = sealed;
    flipped[i] = static_cast<char>(flipped[i] ^ 0x01);  // version, nonce, body, tag
    bad.push_back(flipped);
  }
  for (const auto& blob : bad) {
    auto r = unprotect(blob);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), tovik::Kind::system_io);
  }
  // The blob is intact here, so only the change of data folder can make it fail.
  use_user("bob");
  EXPECT_FALSE(unprotect(sealed));
}

TEST_F(Dpapi, TheEntropyPhraseIsBoundIntoTheBlob) {
  ASSERT_TRUE(protect("make the key"));
  // Success here shows the hand-made layout is right, so the next failure comes from the phrase's
  // last character alone.
  EXPECT_EQ(unprotect(seal_with_phrase("t", "Corravel launcher: remember me.")).value(), "t");
  EXPECT_FALSE(unprotect(seal_with_phrase("t", "Corravel launcher: remember me!")));
}

TEST_F(Dpapi, RacingFirstUsesShareOneKey) {
  // Sized before the threads start: each writes its own element, and none moves.
  std::vector<std::string> sealed(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < sealed.size(); ++i) {
    threads.emplace_back([&, i] { sealed[i] = protect("t" + std::to_string(i)).value_or(""); });
  }
  for (auto& t : threads) t.join();
  // A blob sealed with a key that lost the race would not open with the one kept.
  for (std::size_t i = 0; i < sealed.size(); ++i)
    EXPECT_EQ(unprotect(sealed[i]).value_or("?"), "t" + std::to_string(i));
}

TEST_F(Dpapi, FourGibibytesAreRefusedUnread) {
  // Address space only: reading a byte of it would crash the test.
  const std::size_t size = std::size_t{1} << 32;
  void* p = ::mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(p, MAP_FAILED);
  std::span<const std::uint8_t> huge(static_cast<const std::uint8_t*>(p), size);
  // Both calls finish before the first check.
  for (auto r : {protect(huge), unprotect(huge)}) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "too large to seal");
    EXPECT_EQ(r.error().kind(), tovik::Kind::system_io);
  }
  ::munmap(p, size);
}

}  // namespace
}  // namespace tovik_dpapi
