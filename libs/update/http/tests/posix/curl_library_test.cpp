#include <gtest/gtest.h>

#include <curl/curl.h>

#include <string>

#include "update/http/curl.hpp"
#include "update/http/curl_library.hpp"

namespace tovik_update::http {
namespace {

TEST(CurlLibrary, ALibraryThatCannotBeLoadedOrIsNoLibcurlIsNamed) {
  struct Case {
    const char* library;
    std::string message;
  };
  const Case cases[] = {
      {"libtovik-missing.so.4", "cannot load libtovik-missing.so.4"},
      // Loaded, but without libcurl's functions.
      {"libm.so.6", "libm.so.6 has no curl_global_init"},
  };
  for (const Case& c : cases) {
    const tovik::Status loaded = load_curl_from(c.library);
    ASSERT_FALSE(loaded) << c.library;
    EXPECT_EQ(loaded.error().message(), c.message);
  }
  // A failed load leaves the calls as they were: libcurl still works, and
  // what goes in through the forwarded setopt comes back through getinfo.
  ASSERT_TRUE(init_curl());
  CURL* easy = curl_easy_init();
  ASSERT_NE(easy, nullptr);
  int marker = 0;
  EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_URL, "https://127.0.0.1:9/latest.json"), CURLE_OK);
  EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_PRIVATE, &marker), CURLE_OK);
  EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 1000L), CURLE_OK);
  EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_MAX_RECV_SPEED_LARGE, static_cast<curl_off_t>(1) << 40), CURLE_OK);
  // A long where a handful of values are allowed is checked by libcurl.
  EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, 1000L), CURLE_UNSUPPORTED_PROTOCOL);
  char* url = nullptr;
  void* kept = nullptr;
  EXPECT_EQ(curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url), CURLE_OK);
  EXPECT_EQ(curl_easy_getinfo(easy, CURLINFO_PRIVATE, &kept), CURLE_OK);
  ASSERT_NE(url, nullptr);
  EXPECT_EQ(std::string(url), "https://127.0.0.1:9/latest.json");
  EXPECT_EQ(kept, &marker);
  EXPECT_STREQ(curl_easy_strerror(CURLE_OK), "No error");
  curl_easy_cleanup(easy);
}

}  // namespace
}  // namespace tovik_update::http
