/*
 * Runs the website on a loopback port and drives it with raw HTTP requests, then compares the
 * answers with what the site recorded. The helpers form a chain: one sends a request, one reads
 * the redirect, and one signs in through the form to obtain a code for the exchange tests. Every
 * test starts its own site, so records and codes do not leak between tests. The sequence inside a
 * test matters, since codes and scripted answers are used up.
 */
#include "testbed/website/website.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace tovik::testbed::website {
namespace {

const std::string verifier = "dBjftJeZ4CVP-mJ0H1rxSZkCnG6nNZj8vbxu8VkrYm8";
// Worked out with Python's hashlib and base64.urlsafe_b64encode.
const std::string challenge = "HwRlnfKfhrbBRZcktUgX2pYC46_flmbplJFmhLL5sdA";

struct Answered {
  int status = 0;
  std::string head;
  std::string body;
};

// One HTTP/1.0 request on a fresh connection, read to its end.
Answered ask(std::uint16_t port, std::string_view method, std::string_view target,
             std::string_view body = "") {
  // A failed step is reported with EXPECT, because the fatal ASSERT macros work only in functions
  // that return void.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  const std::string request = fmt::format(
      "{} {} HTTP/1.0\r\nHost: 127.0.0.1:{}\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Content-Length: {}\r\n\r\n{}",
      method, target, port, body.size(), body);
  EXPECT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  std::string bytes;
  char buffer[4096];
  // HTTP/1.0 without keep-alive means that the server closes the connection after its answer, so
  // reading until recv gives 0 collects all of it.
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
    bytes.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  Answered answered;
  const std::size_t end = bytes.find("\r\n\r\n");
  answered.head = bytes.substr(0, end);
  answered.body = end == std::string::npos ? "" : bytes.substr(end + 4);
  // The status follows "HTTP/1.x ", which is 9 characters long. A shorter answer leaves the status
  // 0, so the comparison fails instead of stoi throwing.
  if (bytes.size() > 12) answered.status = std::stoi(bytes.substr(9, 3));
  return answered;
}

std::string location(const Answered& answered) {
  const std::size_t at = answered.head.find("Location: ");
  if (at == std::string::npos) return {};
  // The 10 is the length of "Location: ". If this is the last header no line end follows in the
  // head; find then gives npos and substr stops at the end of the text.
  return answered.head.substr(at + 10, answered.head.find("\r\n", at) - at - 10);
}

// Built from the challenge above, which is initialised first because it comes first in this file.
const std::string login_query = fmt::format("port=4242&state=st_ate-1&challenge={}&method=S256", challenge);

// A code issued through the form, taken from the redirect.
std::string code_for(Website& site, std::string_view query) {
  const Answered form =
      ask(site.server().port(), "POST", "/login", fmt::format("{}&account=ann&password=pw", query));
  EXPECT_EQ(form.status, 302) << form.body;
  const std::string to = location(form);
  const std::size_t at = to.find("code=");
  // 32 random bytes written as hexadecimal make the 64 characters taken here, which leaves the
  // state behind.
  return at == std::string::npos ? std::string() : to.substr(at + 5, 64);
}

TEST(Website, S256IsTheBase64UrlOfTheDigest) {
  EXPECT_EQ(s256(verifier), challenge);
  // The digest of empty input, which shows that an empty verifier is hashed like any other.
  EXPECT_EQ(s256(""), "47DEQpj8HBSa-_TImW-5JCeuQeRkm5NMpJWZG3hSuFU");
}

TEST(Website, LoginShowsAFormCarryingTheSignInAndRecordsIt) {
  auto site = Website::start({.accounts = {{"ann", "pw"}}}).value();
  const Answered page = ask(site->server().port(), "GET", "/login?" + login_query);
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find(R"(<form method="post" action="/login">)"), std::string::npos) << page.body;
  EXPECT_NE(page.body.find(R"(name="state" value="st_ate-1")"), std::string::npos);
  EXPECT_NE(page.body.find(fmt::format(R"(name="challenge" value="{}")", challenge)), std::string::npos);
  EXPECT_NE(page.body.find(R"(name="password" type="password")"), std::string::npos);
  ASSERT_EQ(site->logins().size(), 1u);
  // The records hold the decoded fields as text, so the port is compared as a string.
  EXPECT_EQ(site->logins()[0].challenge, challenge);
  EXPECT_EQ(site->logins()[0].port, "4242");

  // Whatever the link carries is shown escaped.
  const Answered odd =
      ask(site->server().port(), "GET",
          fmt::format("/login?port=1&state=%22%3E%3Cscript%3E&challenge={}&method=S256", challenge));
  EXPECT_EQ(odd.status, 200);
  // The state decodes to a quote, an angle bracket and a script tag. Unescaped, it would close the
  // value attribute and add an element to the page.
  EXPECT_EQ(odd.body.find("<script>"), std::string::npos);
  EXPECT_NE(odd.body.find("&quot;&gt;&lt;script&gt;"), std::string::npos);

  // Each entry breaks one rule: another method, port zero, a port beyond 16 bits, an empty state,
  // a challenge of 42 characters instead of 43, and finally no fields at all.
  const std::string broken[] = {
      fmt::format("port=4242&state=s&challenge={}&method=plain", challenge),
      fmt::format("port=0&state=s&challenge={}&method=S256", challenge),
      fmt::format("port=70000&state=s&challenge={}&method=S256", challenge),
      fmt::format("port=4242&state=&challenge={}&method=S256", challenge),
      fmt::format("port=4242&state=s&challenge={}&method=S256", challenge.substr(1)),
      "",
  };
  for (const std::string& query : broken)
    EXPECT_EQ(ask(site->server().port(), "GET", "/login?" + query).status, 400) << query;
}

TEST(Website, TheFormSendsTheBrowserBackToTheLauncher) {
  auto site = Website::start({.accounts = {{"ann", "pw"}}}).value();
  const Answered wrong =
      ask(site->server().port(), "POST", "/login", login_query + "&account=ann&password=nope");
  // A wrong password is not an HTTP error: the form is shown again, and the missing redirect
  // proves that no code was issued.
  EXPECT_EQ(wrong.status, 200);
  EXPECT_NE(wrong.body.find("That account name or password is wrong."), std::string::npos);
  EXPECT_EQ(location(wrong), "");

  const Answered right =
      ask(site->server().port(), "POST", "/login", login_query + "&account=ann&password=pw");
  EXPECT_EQ(right.status, 302);
  const std::string to = location(right);
  ASSERT_TRUE(to.starts_with("http://127.0.0.1:4242/done?code=")) << to;
  EXPECT_TRUE(to.ends_with("&state=st_ate-1")) << to;
  // With the fixed parts removed, exactly the 64 characters of the code must remain.
  EXPECT_EQ(to.size(), std::string("http://127.0.0.1:4242/done?code=&state=st_ate-1").size() + 64);
}

TEST(Website, ACodeIsGoodOnceForItsPortAndVerifier) {
  // With remember off the answer holds the token alone, so the whole body can be compared below.
  auto site = Website::start({.accounts = {{"ann", "pw"}}, .remember = false}).value();
  const std::uint16_t port = site->server().port();
  auto trade = [&](std::string_view code, std::string_view with, std::string_view for_port) {
    return ask(port, "POST", "/oauth/token",
               fmt::format("code={}&verifier={}&port={}", code, with, for_port));
  };

  // The right verifier: a grant, once.
  std::string code = code_for(*site, login_query);
  Answered granted = trade(code, verifier, "4242");
  EXPECT_EQ(granted.status, 200);
  ASSERT_EQ(site->grants().size(), 1u);
  EXPECT_EQ(granted.body, fmt::format(R"({{"token":"{}"}})", site->grants()[0].token));
  // The same code, verifier and port now fail, because the first exchange removed the code.
  EXPECT_EQ(trade(code, verifier, "4242").status, 400);

  // A wrong verifier burns the code.
  code = code_for(*site, login_query);
  EXPECT_EQ(trade(code, verifier + "x", "4242").body, R"({"error":"invalid_grant"})");
  // Even the right verifier comes too late, since the failed attempt has already used up the code.
  EXPECT_EQ(trade(code, verifier, "4242").status, 400);

  // Another port than the one the code was sent to.
  code = code_for(*site, login_query);
  // The verifier is right here, so only the port can cause the refusal.
  EXPECT_EQ(trade(code, verifier, "4243").status, 400);

  // A good exchange takes the scripted answers in order, then grants again.
  site->script_token({.status = 403, .body = R"({"error":"banned"})"});
  site->script_token({.body = "not json"});
  // Each trade needs a fresh code, because a scripted answer is taken only after the code has been
  // checked and removed.
  EXPECT_EQ(trade(code_for(*site, login_query), verifier, "4242").status, 403);
  EXPECT_EQ(trade(code_for(*site, login_query), verifier, "4242").body, "not json");
  EXPECT_EQ(trade(code_for(*site, login_query), verifier, "4242").status, 200);

  const std::vector<Exchange> exchanges = site->exchanges();
  std::vector<bool> verified;
  for (const Exchange& e : exchanges) verified.push_back(e.verified);
  // In order: the grant, its repeat, the wrong verifier, the late right one, the wrong port, then
  // the two scripted answers and the last grant. Scripted exchanges count as verified, whatever
  // answer was sent.
  EXPECT_EQ(verified, (std::vector<bool>{true, false, false, false, false, true, true, true}));
  // Only the first and the last exchange made a grant; the scripted ones in between added none.
  EXPECT_EQ(site->grants().size(), 2u);
}

}  // namespace
}  // namespace tovik::testbed::website
