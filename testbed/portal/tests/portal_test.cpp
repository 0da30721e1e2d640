/*
 * Drives portals on loopback as a client would and checks what arrives, how the connection ends
 * and what the portal recorded. The plain HTTP tests mostly use raw sockets, which show the exact
 * bytes and the errno of a broken read; the HTTPS tests use libcurl with the process's own
 * authority as its trust root. A typical test starts its own portal, sets answers with put, script
 * or queue, sends requests one after another and then compares. The later tests also read /proc
 * and TCP_INFO to count threads, mappings and segments, so they depend on Linux and on nothing
 * else in the process starting threads meanwhile.
 */
#include "testbed/portal/portal.hpp"
#include "base/test_support/temp_dir.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
// The kernel's own tcp_info: glibc's lacks the count of segments with data.
#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <set>
#include <vector>

#include "base/sha256.hpp"
#include "platform/files.hpp"

namespace tovik::testbed {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// What a raw client saw: every byte until the end, and the errno that ended
// the read (0 for an orderly end).
struct Seen {
  std::string bytes;
  int error = 0;
};

// A connection to the portal on loopback.
int connected(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // EXPECT rather than ASSERT, since ASSERT can only be used in functions that return void. A
  // failed connect therefore still hands back the descriptor, which the caller must close in
  // either case.
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  return fd;
}

// Sends one request and reads until the portal ends the connection, so it suits only answers that
// finish by closing. Bytes that came before an error are kept beside the errno.
Seen exchange(std::uint16_t port, std::string_view request) {
  const int fd = connected(port);
  EXPECT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  // A portal that neither sends nor closes for ten seconds ends the read with EAGAIN in
  // Seen::error instead of blocking the test for good.
  const timeval timeout{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  Seen seen;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0) {
      // Saved at once, because the close below may overwrite errno.
      seen.error = errno;
      break;
    }
    if (n == 0) break;
    seen.bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return seen;
}

// Needs an answer whose head has ended. The first blank line is the border, and its four bytes are
// skipped; later blank lines belong to the body.
std::string body_of(const std::string& answer) { return answer.substr(answer.find("\r\n\r\n") + 4); }

std::string gunzip(std::string_view bytes) {
  z_stream z{};
  // 15 selects the largest window and the added 16 makes zlib accept only the gzip wrapper, so a
  // raw deflate or zlib stream fails here.
  inflateInit2(&z, 15 + 16);
  // The whole output must fit in this 1 MiB buffer: inflate is called once with Z_FINISH, and
  // longer content would not reach Z_STREAM_END.
  std::string out(1 << 20, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  // Cuts the buffer down to the bytes really written, so that comparisons do not see the zero
  // padding.
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

TEST(Portal, AnswersAndRecordsPlainRequests) {
  auto portal = Portal::start({}).value();
  EXPECT_EQ(portal->address(), fmt::format("http://127.0.0.1:{}", portal->port()));
  portal->put("/win/latest.json", "{\"build\":\"b1\"}");
  portal->script("/crash", Answer{.status = 302, .body = "elsewhere", .headers = {{"Location", "/x"}}});

  Seen get =
      exchange(portal->port(), "GET /win/latest.json HTTP/1.0\r\nHost: h:1\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(get.error, 0);
  EXPECT_TRUE(get.bytes.starts_with("HTTP/1.0 200 OK\r\n")) << get.bytes;
  // The document {"build":"b1"} is 14 bytes: two braces, seven for the quoted key, one colon and
  // four for the quoted value.
  EXPECT_NE(get.bytes.find("Content-Length: 14\r\n"), std::string::npos);
  EXPECT_EQ(body_of(get.bytes), "{\"build\":\"b1\"}");

  Seen post = exchange(portal->port(),
                       "POST /crash HTTP/1.0\r\nContent-Type: application/json\r\n"
                       "Content-Length: 5\r\n\r\nhello");
  EXPECT_TRUE(post.bytes.starts_with("HTTP/1.0 302 Found\r\n")) << post.bytes;
  EXPECT_NE(post.bytes.find("Location: /x\r\n"), std::string::npos);

  // A path with no answer gets 404 but is still recorded, which is why three requests are expected
  // below.
  Seen missing = exchange(portal->port(), "GET /nothing HTTP/1.0\r\n\r\n");
  EXPECT_TRUE(missing.bytes.starts_with("HTTP/1.0 404 ")) << missing.bytes;

  auto asked = portal->requests();
  // ASSERT, because the lines after it index into the vector and would read past its end if a
  // request were missing.
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0].method, "GET");
  EXPECT_EQ(asked[0].target, "/win/latest.json");
  EXPECT_EQ(asked[0].version, "HTTP/1.0");
  // The client sent "Host", so finding it as "host" shows that the lookup ignores case.
  EXPECT_EQ(asked[0].header("host"), "h:1");
  // The recorded head is the exact bytes received, from the request line to the closing blank
  // line; for a POST the body is held apart from it.
  EXPECT_EQ(asked[0].head, "GET /win/latest.json HTTP/1.0\r\nHost: h:1\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(asked[1].method, "POST");
  EXPECT_EQ(asked[1].header("Content-Type"), "application/json");
  EXPECT_EQ(asked[1].body, "hello");
  EXPECT_EQ(asked[2].target, "/nothing");
}

TEST(Portal, QueuedAnswersComeOnceInOrderBeforeTheLastingScript) {
  auto portal = Portal::start({}).value();
  // The queue is filled before the lasting script is set, and setting the script must not drop it.
  // The four posts to /crash thus get 400, 500, 200 and 200.
  portal->queue("/crash", Answer{.status = 400, .body = "bad"});
  portal->queue("/crash", Answer{.status = 500});
  portal->script("/crash", Answer{.status = 200, .body = "ok"});
  portal->queue("/sessions", Answer{.status = 503});

  const std::string post = "POST /crash HTTP/1.0\r\nContent-Length: 2\r\n\r\n{}";
  const std::string post_sessions = "POST /sessions HTTP/1.0\r\nContent-Length: 2\r\n\r\n{}";
  // The other path's queue is its own, and a used-up queue falls through:
  // /sessions has no lasting script, so 404 after its one answer.
  const std::pair<std::string, std::string> cases[] = {
      {post, "HTTP/1.0 400 "}, {post_sessions, "HTTP/1.0 503 "}, {post, "HTTP/1.0 500 "},
      {post, "HTTP/1.0 200 "}, {post, "HTTP/1.0 200 "},          {post_sessions, "HTTP/1.0 404 "},
  };
  for (const auto& [request, status_line] : cases) {
    const Seen seen = exchange(portal->port(), request);
    EXPECT_TRUE(seen.bytes.starts_with(status_line)) << status_line << " / " << seen.bytes;
  }
  // All six requests are recorded, whether a queue, the script or the 404 answered them.
  EXPECT_EQ(portal->requests().size(), std::size(cases));
}

TEST(Portal, ServesAFolderWithoutLeavingIt) {
  const tovik::test_support::TempDir temp{"tovik-portal"};
  const fs::path dir = temp.path();
  fs::create_directories(dir / "root" / "win");
  ASSERT_TRUE(platform::write_plain(dir / "root" / "win" / "latest.json", "doc"));
  // Lies beside the served folder, one level up, so a path simply joined to the root would reach
  // it through "..".
  ASSERT_TRUE(platform::write_plain(dir / "secret", "secret"));
  auto portal = Portal::start({.root = dir / "root"}).value();
  // The query is no part of the file name: "/win/latest.json?x=1" must find latest.json.
  EXPECT_EQ(body_of(exchange(portal->port(), "GET /win/latest.json?x=1 HTTP/1.0\r\n\r\n").bytes), "doc");
  EXPECT_TRUE(exchange(portal->port(), "GET /../secret HTTP/1.0\r\n\r\n").bytes.starts_with("HTTP/1.0 404"));
  // A folder is not listed or served as a file; it gets the same 404 as a missing path.
  EXPECT_TRUE(exchange(portal->port(), "GET /win HTTP/1.0\r\n\r\n").bytes.starts_with("HTTP/1.0 404"));
  // A symbolic link inside the folder does not lead out of it.
  fs::create_symlink(dir / "secret", dir / "root" / "win" / "leak");
  EXPECT_TRUE(exchange(portal->port(), "GET /win/leak HTTP/1.0\r\n\r\n").bytes.starts_with("HTTP/1.0 404"));
  portal->stop();
}

TEST(Portal, StoreFilesAreGzipMembersNamedByTheirHash) {
  auto portal = Portal::start({}).value();
  const std::string content(100'000, 'z');
  const std::string sha = portal->put_store_file(content);
  // The name is the hash of the unpacked content, not of the gzip bytes that are sent.
  EXPECT_EQ(sha, Sha256::hex_of(content));
  const std::string body = body_of(exchange(portal->port(), "GET /files/" + sha + " HTTP/1.0\r\n\r\n").bytes);
  // Eighteen bytes are the ten of a gzip header and the eight of its trailer, the least any member
  // can have. The check also keeps the indexing below within the body.
  ASSERT_GE(body.size(), 18u);
  EXPECT_EQ(static_cast<unsigned char>(body[0]), 0x1f);
  // The cast matters where char is signed: 0x8b would otherwise be negative and never equal the
  // constant.
  EXPECT_EQ(static_cast<unsigned char>(body[1]), 0x8b);
  EXPECT_LT(body.size(), content.size());
  EXPECT_EQ(gunzip(body), content);
  // Empty content must still make a complete member, not an empty string.
  EXPECT_EQ(gunzip(gzip("")), "");
}

TEST(Portal, CutBodies) {
  auto portal = Portal::start({}).value();
  // The head goes on announcing 1000 bytes while only 100 follow. A client can notice the loss
  // only by comparing the two, since the connection itself ends in order.
  portal->script("/orderly", Answer{.body = std::string(1000, 'a'), .cut_at = 100});
  portal->script("/reset", Answer{.body = std::string(1000, 'a'), .cut_at = 100, .reset = true});
  Seen orderly = exchange(portal->port(), "GET /orderly HTTP/1.0\r\n\r\n");
  EXPECT_EQ(orderly.error, 0);
  EXPECT_NE(orderly.bytes.find("Content-Length: 1000\r\n"), std::string::npos);
  EXPECT_EQ(body_of(orderly.bytes), std::string(100, 'a'));
  Seen reset = exchange(portal->port(), "GET /reset HTTP/1.0\r\n\r\n");
  // Only the errno is checked here; how many bytes arrive before the reset is left open.
  EXPECT_EQ(reset.error, ECONNRESET);
}

TEST(Portal, PacedAndRawAnswers) {
  auto portal = Portal::start({}).value();
  portal->script("/slow", Answer{.body = "abcdef", .piece = 2, .pause = 50ms});
  portal->script("/raw", Answer{.body = "tail", .raw_head = "XYZ 0200\nX: y\n\n"});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(body_of(exchange(portal->port(), "GET /slow HTTP/1.1\r\n\r\n").bytes), "abcdef");
  // Six bytes in pieces of two make three pieces, and a pause of 50 ms for each gives at least 150
  // ms.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
  // A raw head replaces the generated one byte for byte, with no status line, length or line
  // ending added, and the body follows it directly.
  EXPECT_EQ(exchange(portal->port(), "GET /raw HTTP/1.0\r\n\r\n").bytes, "XYZ 0200\nX: y\n\ntail");
}

TEST(Portal, DrippedAnswerIsWholeButSlowFromItsFirstByte) {
  auto portal = Portal::start({}).value();
  portal->script("/drip", Answer{.body = "ab", .piece = 8, .pause = 20ms, .drip_head = true});
  // The head is 57 bytes, so pieces of eight give seven full ones and one of a single byte. With
  // the body's piece that is nine pauses of 20 ms, or 180 ms; the bound below leaves one pause of
  // slack.
  const std::string whole = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nab";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(exchange(portal->port(), "GET /drip HTTP/1.0\r\n\r\n").bytes, whole);
  // Eight pieces of head and one of body, each after its pause.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 160ms);
}

TEST(Portal, EndlessHeadEndsWhenThePortalStops) {
  auto portal = Portal::start({}).value();
  portal->script("/endless", Answer{.pause = 1ms, .endless_head = true});
  // The stop must come from a second thread, because this one is inside exchange, which returns
  // only when the connection ends.
  std::thread stopper([&] {
    std::this_thread::sleep_for(300ms);
    portal->stop();
  });
  const auto start = std::chrono::steady_clock::now();
  Seen endless = exchange(portal->port(), "GET /endless HTTP/1.0\r\n\r\n");
  // Joined before the time is read, so the limit covers stop() as well as the read. It is shorter
  // than the ten-second receive timeout, so a read that merely timed out would fail the test.
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_TRUE(endless.bytes.starts_with("HTTP/1.0 200 OK\r\nX-Filler-0: "));
  // No blank line may appear, since one would end the head and turn the filler into a body.
  EXPECT_EQ(endless.bytes.find("\r\n\r\n"), std::string::npos);
}

TEST(Portal, HangingAnswerKeepsTheConnectionOpenAndSilent) {
  auto portal = Portal::start({}).value();
  portal->script("/hang", Answer{.body = "part", .hang = true});
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(portal->port());
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  const std::string request = "GET /hang HTTP/1.0\r\n\r\n";
  ASSERT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  // This test reads by itself, as it needs a far shorter timeout than exchange has: 300 ms of
  // silence is taken as hanging.
  const timeval timeout{0, 300'000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string got;
  char buffer[256];
  ssize_t n = 0;
  while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) got.append(buffer, static_cast<std::size_t>(n));
  // -1 with EAGAIN means the connection is open but silent; had the portal closed it, recv would
  // have returned 0.
  EXPECT_EQ(n, -1);
  EXPECT_EQ(errno, EAGAIN);
  EXPECT_EQ(body_of(got), "part");
  ::close(fd);
  const auto start = std::chrono::steady_clock::now();
  // Stopping must not wait on an answer that was scripted to hang.
  portal->stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

// The write callback for libcurl, which may call it many times for one body, with data that is not
// null-terminated. Returning anything but the full byte count would make the transfer fail.
size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

struct CurlAnswer {
  CURLcode code;
  long status = 0;
  std::string body;
};

// Fetches with GET, or with POST when a body is given. Certificate and host name checks stay at
// libcurl's defaults, which are on, so CURLE_OK over HTTPS also means that the certificate was
// accepted for that address.
CurlAnswer curl_fetch(const std::string& url, const std::string* post = nullptr) {
  CURL* curl = curl_easy_init();
  CurlAnswer a;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CAINFO, process_ca_file().c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &a.body);
  if (post != nullptr) {
    // libcurl keeps this pointer without copying the data, so the string must live until the
    // transfer is over. The explicit size lets the body hold zero bytes; without it libcurl would
    // measure with strlen.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, post->data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(post->size()));
  }
  a.code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &a.status);
  curl_easy_cleanup(curl);
  return a;
}

TEST(Portal, HttpsWithTheProcessAuthority) {
  auto portal = Portal::start({.https = true}).value();
  EXPECT_TRUE(portal->address().starts_with("https://127.0.0.1:"));
  portal->put("/a", "secret doc");
  portal->script("/crash", Answer{.status = 200, .body = "thanks"});
  CurlAnswer got = curl_fetch(portal->address() + "/a");
  EXPECT_EQ(got.code, CURLE_OK) << curl_easy_strerror(got.code);
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.body, "secret doc");
  // Large enough for the client to ask for "100 Continue" first.
  const std::string big(2 * 1024 * 1024, 'p');
  CurlAnswer posted = curl_fetch(portal->address() + "/crash", &big);
  EXPECT_EQ(posted.code, CURLE_OK) << curl_easy_strerror(posted.code);
  EXPECT_EQ(posted.body, "thanks");
  auto asked = portal->requests();
  // The wait for "100 Continue" belongs to the one post and must not show up as a request of its
  // own.
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].body, big);
}

TEST(Portal, HttpsOverIpv6AndWithAForeignCertificate) {
  auto v6 = Portal::start({.https = true, .host = "::1"}).value();
  v6->put("/a", "six");
  // An IPv6 address needs brackets in a URL, to part its colons from the one before the port.
  EXPECT_TRUE(v6->address().starts_with("https://[::1]:"));
  CurlAnswer six = curl_fetch(v6->address() + "/a");
  EXPECT_EQ(six.code, CURLE_OK) << curl_easy_strerror(six.code);
  EXPECT_EQ(six.body, "six");

  // The certificate names the right address, so the only thing left for the client to refuse is
  // its issuer.
  auto foreign = make_self_signed({"127.0.0.1"}).value();
  auto other = Portal::start({.https = true, .cert = foreign}).value();
  other->put("/a", "x");
  EXPECT_EQ(curl_fetch(other->address() + "/a").code, CURLE_PEER_FAILED_VERIFICATION);
}

TEST(Portal, HttpsCutBodyIsAnErrorForTheClient) {
  auto portal = Portal::start({.https = true}).value();
  portal->script("/cut", Answer{.body = std::string(10'000, 'c'), .cut_at = 5000});
  CurlAnswer got = curl_fetch(portal->address() + "/cut");
  // Any error will do: the client may complain of the missing bytes or of how the TLS connection
  // ended. The 5000 bytes sent before the cut must still have reached it.
  EXPECT_NE(got.code, CURLE_OK);
  EXPECT_EQ(got.body.size(), 5000u);
}

// Lines of /proc/self/maps: every thread that ended but was never joined
// keeps its stack and guard mapped.
std::size_t mappings() {
  std::ifstream maps("/proc/self/maps");
  std::size_t n = 0;
  for (std::string line; std::getline(maps, line);) ++n;
  return n;
}

TEST(Portal, LargeFilesOfTheServedFolderArriveWholeOverPlainAndTls) {
  const tovik::test_support::TempDir temp{"tovik-portal"};
  // Larger than any buffer on the way, and not a multiple of one.
  std::string big(40 * 1024 * 1024 + 12'345, '\0');
  // A xorshift generator with a fixed seed gives the same bytes on each run. The seed must not be
  // zero, as zero would stay zero. Varied content lets the hash reveal blocks that were repeated,
  // swapped or shifted.
  std::uint64_t x = 88172645463325252ull;
  for (char& c : big) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = static_cast<char>(x);
  }
  ASSERT_TRUE(platform::write_plain(temp.path() / "big.bin", big));
  for (const bool https : {false, true}) {
    SCOPED_TRACE(https ? "https" : "http");
    auto portal = Portal::start({.https = https, .root = temp.path()}).value();
    const CurlAnswer got = curl_fetch(portal->address() + "/big.bin");
    EXPECT_EQ(got.code, CURLE_OK) << curl_easy_strerror(got.code);
    EXPECT_EQ(got.status, 200);
    ASSERT_EQ(got.body.size(), big.size());
    // Comparing hashes keeps a failure short; comparing the strings would print some 40 MiB each.
    EXPECT_EQ(Sha256::hex_of(got.body), Sha256::hex_of(big));
    portal->stop();
  }
  // The head announces the file's length.
  auto portal = Portal::start({.root = temp.path()}).value();
  // Read with a raw socket because curl_fetch keeps only the body, not the head.
  const Seen seen = exchange(portal->port(), "GET /big.bin HTTP/1.0\r\n\r\n");
  EXPECT_NE(seen.bytes.find(fmt::format("Content-Length: {}\r\n", big.size())), std::string::npos);
  EXPECT_EQ(body_of(seen.bytes).size(), big.size());
}

TEST(Portal, ManyRequestsLeaveNoThreadsBehind) {
  const tovik::test_support::TempDir temp{"tovik-portal"};
  ASSERT_TRUE(platform::write_plain(temp.path() / "f", "file"));
  auto portal = Portal::start({.root = temp.path()}).value();
  portal->put("/doc", "doc");
  constexpr int requests = 3000;
  // Warm up, so that allocator arenas made by the first threads do not count.
  for (int i = 0; i < 50; ++i) exchange(portal->port(), "GET /f HTTP/1.0\r\n\r\n");
  const std::size_t before = mappings();
  int answered = 0;
  // Alternates between a file of the folder and a document held by put, so that both ways of
  // answering are covered by the count.
  for (int i = 0; i < requests; ++i) {
    const Seen seen =
        exchange(portal->port(), i % 2 == 0 ? "GET /f HTTP/1.0\r\n\r\n" : "GET /doc HTTP/1.0\r\n\r\n");
    answered += body_of(seen.bytes) == (i % 2 == 0 ? "file" : "doc") ? 1 : 0;
  }
  EXPECT_EQ(answered, requests);
  // Two mappings per thread left unjoined would add thousands.
  EXPECT_LT(mappings(), before + 100);
  // The 50 warm-up requests were recorded too, so 3050 are expected.
  EXPECT_EQ(portal->requests().size(), static_cast<std::size_t>(requests + 50));
  portal->stop();
}

// The answer to `request` and the number of segments with data it came in.
std::pair<std::string, unsigned> answer_and_segments(std::uint16_t port, std::string_view request) {
  const int fd = connected(port);
  EXPECT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  const timeval timeout{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string got;
  char buffer[4096];
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
    got.append(buffer, static_cast<std::size_t>(n));
  // Asked after the last byte was read but before the close, while the descriptor still has its
  // counters. Only segments that carry data count, so the handshake and a bare FIN add nothing.
  tcp_info info{};
  socklen_t size = sizeof info;
  EXPECT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size), 0);
  ::close(fd);
  return {got, info.tcpi_data_segs_in};
}

TEST(Portal, AnAnswerSentAtOnceComesInOneSegmentHeadWithBody) {
  const tovik::test_support::TempDir temp{"tovik-portal"};
  ASSERT_TRUE(platform::write_plain(temp.path() / "small.gz", std::string(3000, 's')));
  auto portal = Portal::start({.root = temp.path()}).value();
  portal->put("/doc", std::string(2000, 'd'));
  portal->script("/paced", Answer{.body = "abcdef", .piece = 2, .pause = 5ms});
  const struct {
    std::string target;
    std::string body;
    unsigned segments;
  } cases[] = {
      {"/small.gz", std::string(3000, 's'), 1},
      {"/doc", std::string(2000, 'd'), 1},
      // Paced pieces go as they are sent: the head and three pieces.
      {"/paced", "abcdef", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const auto [got, segments] = answer_and_segments(portal->port(), "GET " + c.target + " HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(got.starts_with("HTTP/1.0 200 OK\r\n")) << got;
    EXPECT_EQ(body_of(got), c.body);
    EXPECT_EQ(segments, c.segments);
  }
}

// The threads of this process.
std::set<std::string> threads() {
  // Each entry of the folder is named by a thread id. The set is a snapshot: a thread may start or
  // end while it is being read.
  std::set<std::string> ids;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) ids.insert(task.path().filename());
  return ids;
}

TEST(Portal, ConnectionsOneAfterAnotherStartNoThread) {
  auto portal = Portal::start({}).value();
  portal->put("/doc", "doc");
  const std::string request = "GET /doc HTTP/1.0\r\n\r\n";
  // One request goes ahead of the baseline, so a thread started only for the first connection is
  // already in it.
  EXPECT_EQ(body_of(exchange(portal->port(), request).bytes), "doc");
  const std::set<std::string> before = threads();
  // Every thread seen after each answer: a thread made for a connection is
  // still ending when its answer arrives, so most of them would show.
  std::set<std::string> seen = before;
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(body_of(exchange(portal->port(), request).bytes), "doc");
    // Adds up ids over all rounds, so threads that have since ended still count. As the set began
    // as a copy of the baseline, the difference below is the number of new threads and cannot go
    // under zero. One thread a connection could bring it near 200.
    seen.merge(threads());
  }
  // A worker still on its way back to the listener when the next client
  // connects leaves that one to another: on a loaded machine a few may be
  // added, never one a connection.
  EXPECT_LE(seen.size() - before.size(), 8u);
}

TEST(Portal, ManyConnectionsOpenAtOnceAreEachServedAndTheirThreadsEnd) {
  auto portal = Portal::start({}).value();
  portal->script("/hang", Answer{.body = "part", .hang = true});
  const std::size_t threads_before = threads().size();
  // Far more than wait for connections at the start, each held open by the
  // portal until the client goes.
  constexpr int open_at_once = 80;
  std::vector<int> fds;
  for (int i = 0; i < open_at_once; ++i) {
    fds.push_back(connected(portal->port()));
    const std::string request = "GET /hang HTTP/1.0\r\n\r\n";
    ASSERT_EQ(::send(fds.back(), request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
  }
  for (const int fd : fds) {
    std::string got;
    char buffer[256];
    // A hanging answer never ends its connection, so the reader has to recognise the end by the
    // scripted body right after the blank line.
    while (!got.ends_with("\r\n\r\npart")) {
      pollfd p{fd, POLLIN, 0};
      // Were some connections left waiting for others to close, this would time out after ten
      // seconds and name the fault, where a plain recv would block forever.
      ASSERT_EQ(::poll(&p, 1, 10'000), 1) << "an answer did not come while the others stayed open: " << got;
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      ASSERT_GT(n, 0);
      got.append(buffer, static_cast<std::size_t>(n));
    }
  }
  // Checked while the client still holds all 80 descriptors open.
  EXPECT_EQ(portal->connections(), static_cast<std::size_t>(open_at_once));
  for (const int fd : fds) ::close(fd);
  // The threads of the burst end, but for a bounded number kept waiting.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // The portal's threads end some time after the clients have gone, so the count is polled for up
  // to ten seconds. The check after the loop decides, as the loop also ends at the deadline.
  while (threads().size() > threads_before + 32 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  EXPECT_LE(threads().size(), threads_before + 32);
  // A last ordinary request shows that the portal still serves after the burst and the ending of
  // its threads.
  portal->put("/doc", "doc");
  EXPECT_EQ(body_of(exchange(portal->port(), "GET /doc HTTP/1.0\r\n\r\n").bytes), "doc");
  portal->stop();
}

}  // namespace
}  // namespace tovik::testbed
