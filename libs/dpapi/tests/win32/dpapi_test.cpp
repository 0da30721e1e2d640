#include "dpapi/dpapi.hpp"

#include <windows.h>

#include <dpapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dpapi/tests/fixture.hpp"

namespace tovik_dpapi {
namespace {

using testing_dpapi::Dpapi;

// Seals as the system does for this user, with any entropy.
std::string seal_with_entropy(std::string_view plain, std::string_view entropy) {
  DATA_BLOB in{static_cast<DWORD>(plain.size()), reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
  DATA_BLOB phrase{static_cast<DWORD>(entropy.size()),
                   reinterpret_cast<BYTE*>(const_cast<char*>(entropy.data()))};
  DATA_BLOB out{};
  EXPECT_TRUE(::CryptProtectData(&in, nullptr, &phrase, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out));
  std::string sealed(reinterpret_cast<const char*>(out.pbData), out.cbData);
  ::LocalFree(out.pbData);
  return sealed;
}

TEST_F(Dpapi, TheEntropyPhraseIsBoundIntoTheBlob) {
  EXPECT_EQ(unprotect(seal_with_entropy("t", "Corravel launcher: remember me.")).value_or("?"), "t");
  for (const std::string_view other : {"Corravel launcher: remember me!", ""}) {
    auto opened = unprotect(seal_with_entropy("t", other));
    ASSERT_FALSE(opened) << other;
    EXPECT_EQ(opened.error().kind(), tovik::Kind::system_io);
    EXPECT_NE(opened.error().os_error(), 0);
  }
}

TEST_F(Dpapi, DamagedBlobsFailWithTheSystemsError) {
  const std::string sealed = protect("remember-token").value();
  std::vector<std::string> bad = {std::string(8, '\0'), "", sealed.substr(0, sealed.size() / 2)};
  // Every byte of the tail: the cipher text and the signature. (The header
  // before it names keys and algorithms; Wine checks few of those bytes.)
  for (std::size_t i = sealed.size() - 40; i < sealed.size(); ++i) {
    std::string flipped = sealed;
    flipped[i] = static_cast<char>(flipped[i] ^ 0x01);
    bad.push_back(flipped);
  }
  for (const std::string& blob : bad) {
    auto opened = unprotect(blob);
    ASSERT_FALSE(opened) << &blob - bad.data();
    EXPECT_EQ(opened.error().kind(), tovik::Kind::system_io);
    EXPECT_TRUE(opened.error().to_string().ends_with(fmt::format("(os error {})", opened.error().os_error())))
        << opened.error().to_string();
  }
}

TEST_F(Dpapi, FourGibibytesAreRefusedUnread) {
  // Address space only: reading a byte of it would crash the test.
  const std::size_t size = std::size_t{1} << 32;
  void* p = ::VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS);
  ASSERT_NE(p, nullptr);
  std::span<const std::uint8_t> huge(static_cast<const std::uint8_t*>(p), size);
  for (auto r : {protect(huge), unprotect(huge)}) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "too large to seal");
    EXPECT_EQ(r.error().kind(), tovik::Kind::system_io);
  }
  ::VirtualFree(p, 0, MEM_RELEASE);
}

}  // namespace
}  // namespace tovik_dpapi
