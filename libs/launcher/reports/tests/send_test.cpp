/*
 * Tests the sending of crash reports and session records against a local https portal, from
 * choosing files to the exact bytes posted. The fixture lays out a temporary game folder; a test
 * fills it, scripts the portal's answers, sends, then compares the requests the portal saw with
 * the files left on disk. Results are read either from the returned Sent or error, or from the
 * diagnostic lines gathered by Lines. The later tests skip the portal and check the post bodies
 * and the splitting of sessions into batches directly.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/test_support/files.hpp"
#include "base/test_support/temp_dir.hpp"
#include "base/test_support/wait.hpp"
#include "json/parse.hpp"
#include "json/write.hpp"
#include "launcher/reports/reports.hpp"
#include "platform/files.hpp"
#include "platform/system_error.hpp"
#include "testbed/portal/portal.hpp"
#include "update/crash/reports.hpp"

namespace tovik_launcher::reports {
namespace {

namespace fs = std::filesystem;
using tovik::test_support::put;
namespace http = tovik_update::http;
using namespace std::chrono_literals;
using tovik::testbed::Answer;
using tovik::testbed::Portal;
using tovik::testbed::Request;

// Every line a sink was given, safe to fill from the sending thread.
struct Lines {
  // Guards lines, which the sending thread may fill while the test thread reads it.
  std::mutex mutex;
  std::condition_variable added;
  std::vector<std::string> lines;

  Context context(http::Options portal) {
    // The callback holds a pointer to this object, so a Lines must outlive any send that was given
    // its context.
    return Context{.portal = std::move(portal), .diagnostics = [this](std::string_view line) {
                     const std::lock_guard lock(mutex);
                     lines.emplace_back(line);
                     // Notifying under the lock means a waiter can go on only after notify_all has
                     // returned, so the condition variable is not touched once the test is free to
                     // destroy it.
                     added.notify_all();
                   }};
  }
  // Returns a copy made under the lock, so the caller can inspect it while a sender still adds
  // lines.
  std::vector<std::string> taken() {
    const std::lock_guard lock(mutex);
    return lines;
  }
  bool wait_for_one(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    // The predicate covers a line that arrived before the wait began and wakeups without a line;
    // the result is false only when the limit passes with nothing told.
    return added.wait_for(lock, limit, [&] { return !lines.empty(); });
  }
};

class SendTest : public testing::Test {
 protected:
  // Declared first because game and crashes are built from its path, and members are initialized
  // in declaration order.
  tovik::test_support::TempDir temp{"tovik-reports-send"};
  fs::path game = temp.path() / "launcher" / "game";
  fs::path crashes = game / "crashes";
  std::unique_ptr<Portal> portal = Portal::start({.https = true}).value();

  void SetUp() override { fs::create_directories(crashes); }

  // The CA file lets the client verify the test portal's certificate. A caller that passes its own
  // deadlines replaces the whole set, including the 2s connect limit.
  static http::Options options(http::Deadlines deadlines = {.connect = 2s}) {
    return {.deadlines = deadlines, .trusted_ca_file = tovik::testbed::process_ca_file().string()};
  }

  fs::path report(std::string_view name) const { return crashes / name; }
  void put_report(std::string_view name, std::string_view text) const { put(report(name), text); }

  tovik::Result<Sent> send_now(std::string_view account = "ana", http::Options with = options()) const {
    return send(portal->address(), game, account, with);
  }

  // Keeps the order in which the portal lists its requests, which the tests rely on to check the
  // order of sending.
  std::vector<Request> posts_to(std::string_view target) const {
    std::vector<Request> found;
    for (Request& r : portal->requests()) {
      if (r.target == target) found.push_back(std::move(r));
    }
    return found;
  }

  std::string install_id() const {
    // Trailing newlines are stripped so that the id can be compared with the one inside the post
    // bodies.
    std::string text = tovik::platform::read_capped(game / "install-id", 64).value();
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
};

TEST_F(SendTest, ReportsAndSessionsGoOutOnceAndAreRemoved) {
  portal->put("/crash", "thanks");
  portal->put("/sessions", "");
  // 10 sorts after 2 by number, though before it by name; 3 is no report.
  put_report("crash-10.json", R"({"time_ms":20,"kind":"panic"})");
  put_report("crash-2.json", R"({ "kind" : "hang", "time_ms" : 10, "kind": "abort" })");
  put_report("crash-3.json", "not json");
  const std::string first = R"({"build":"b1","end":"quit","ended_ms":9,"started_ms":5})";
  const std::string second = R"({"build":"b1","end":"crash","ended_ms":19,"started_ms":15})";
  // One record per line. Both are already in the writer's form, members in byte order and no
  // spaces, so they can be compared with the post body as they stand.
  put(crashes / "sessions.jsonl", first + "\n" + second + "\n");

  Lines lines;
  send_and_tell(portal->address(), game, "ana", lines.context(options()));
  // The count covers reports that were posted: crash-3.json is removed too but is not among the 2.
  EXPECT_EQ(lines.taken(), std::vector<std::string>{"sent 2 crash files and 2 sessions"});

  const std::string id = install_id();
  EXPECT_EQ(id.size(), 32u);
  const auto crash_posts = posts_to("/crash");
  ASSERT_EQ(crash_posts.size(), 2u);
  // Reports go out as read: a repeated member keeps its last value and
  // members come in byte order.
  EXPECT_EQ(
      crash_posts[0].body,
      fmt::format(R"({{"account":"ana","install":"{}","report":{{"kind":"abort","time_ms":10}}}})", id));
  EXPECT_EQ(
      crash_posts[1].body,
      fmt::format(R"({{"account":"ana","install":"{}","report":{{"kind":"panic","time_ms":20}}}})", id));
  EXPECT_EQ(crash_posts[0].method, "POST");
  EXPECT_EQ(crash_posts[0].header("Content-Type"), "application/json");
  const auto session_posts = posts_to("/sessions");
  // Both records share one post, while each crash report gets its own.
  ASSERT_EQ(session_posts.size(), 1u);
  EXPECT_EQ(session_posts[0].body,
            fmt::format(R"({{"install":"{}","sessions":[{},{}]}})", id, first, second));
  EXPECT_EQ(session_posts[0].header("Content-Type"), "application/json");

  // The install id lies in the game folder, one level up, so it survives while the crash folder
  // ends up empty.
  EXPECT_TRUE(fs::is_empty(crashes)) << "sent, unreadable and cleared files are all gone";

  // A second start finds nothing, posts nothing and says nothing.
  const std::size_t asked = portal->requests().size();
  // The same Lines is used again, so a size still at 1 below shows that this send told nothing.
  send_and_tell(portal->address(), game, "ana", lines.context(options()));
  EXPECT_EQ(portal->requests().size(), asked);
  EXPECT_EQ(lines.taken().size(), 1u);
  EXPECT_EQ(install_id(), id) << "one installation keeps its id";
}

TEST_F(SendTest, AnEmptyCrashFolderPostsNothingAndSaysNothing) {
  Lines lines;
  // The folder itself is gone here, which must count as having nothing to send and not as a
  // failure.
  fs::remove(crashes);
  send_and_tell(portal->address(), game, "", lines.context(options()));
  // The .invalid domain never resolves, so trying this address would fail and tell a line. Silence
  // shows that a send with nothing to post does not get as far as the network.
  send_and_tell("https://portal.invalid:1/not-an-address", game, "", lines.context(options()));
  EXPECT_TRUE(lines.taken().empty());
  EXPECT_TRUE(portal->requests().empty());
}

TEST_F(SendTest, OnlyAnHttpsPortalWithReportsSwitchedOnGetsAnything) {
  // Answers over plain http and would accept the report, so only the sender's own check of the
  // address keeps the file from going out.
  auto plain = Portal::start({}).value();
  plain->put("/crash", "");
  portal->put("/crash", "");
  struct Case {
    std::string name;
    std::string portal;
    std::function<void()> arrange;
  };
  const std::vector<Case> cases = {
      {"plain http portal", plain->address(), [] {}},
      {"marker file", portal->address(), [&] { ASSERT_TRUE(set_off(game, true)); }},
      {"empty marker", portal->address(), [&] { put(game / "crash-reports-off", ""); }},
      {"marker folder", portal->address(), [&] { fs::create_directories(game / "crash-reports-off"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // remove_all clears a marker left by the case before, be it a file or a folder, so each case
    // is held back by its own cause alone.
    fs::remove_all(game / "crash-reports-off");
    c.arrange();
    put_report("crash-1.json", R"({"kind":"panic"})");
    Lines lines;
    send_and_tell(c.portal, game, "ana", lines.context(options()));
    EXPECT_TRUE(lines.taken().empty());
    EXPECT_TRUE(fs::exists(report("crash-1.json")));
    // The id file would be made by a send that got further, so its absence shows that the switch
    // and the address are checked first.
    EXPECT_FALSE(fs::exists(game / "install-id")) << "nothing is read or made";
  }
  EXPECT_TRUE(plain->requests().empty());
  EXPECT_TRUE(portal->requests().empty());

  // Switched back on, the same files go out.
  ASSERT_TRUE(set_off(game, false));
  // The last case left an empty marker folder, which switching on has just removed. Each case
  // wrote the same crash-1.json, so a single report is waiting.
  EXPECT_EQ(send_now().value(), (Sent{1, 0}));
}

TEST_F(SendTest, ARefusalForGoodDropsTheReportOthersKeepEverything) {
  struct Case {
    std::uint16_t status;
    bool dropped;
  };
  // 400, 404 and 413 drop the report. 408 and 429 are also in the 4xx range but keep it, as do the
  // 5xx answers, since a later try may succeed.
  const Case cases[] = {{400, true},  {404, true},  {413, true}, {408, false},
                        {429, false}, {500, false}, {503, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    auto refusing = Portal::start({.https = true}).value();
    // The queued answer serves the first request and the scripted one those after it: with 400,
    // crash-1.json is refused and crash-2.json then gets 200.
    refusing->queue("/crash", Answer{.status = c.status, .body = "no\nthanks"});
    refusing->script("/crash", Answer{.status = 200});
    put_report("crash-1.json", R"({"n":1})");
    put_report("crash-2.json", R"({"n":2})");

    Lines lines;
    send_and_tell(refusing->address(), game, "ana", lines.context(options()));
    auto posts = refusing->requests();
    if (c.dropped) {
      // A refusal for good does not end the send; the next report is still posted.
      ASSERT_EQ(posts.size(), 2u);
      EXPECT_NE(posts[0].body.find(R"("report":{"n":1})"), std::string::npos);
      EXPECT_NE(posts[1].body.find(R"("report":{"n":2})"), std::string::npos);
      // The refused report is deleted but not counted, hence 1 and not 2.
      EXPECT_EQ(lines.taken(), std::vector<std::string>{"sent 1 crash files and 0 sessions"});
      EXPECT_TRUE(fs::is_empty(crashes));
    } else {
      ASSERT_EQ(posts.size(), 1u) << "the first failure ends the send";
      // The portal's body held a newline, which comes out as a space so that the diagnostic stays
      // on one line.
      EXPECT_EQ(lines.taken(), std::vector<std::string>{
                                   fmt::format("crash files not sent: portal said {}: no thanks", c.status)});
      EXPECT_TRUE(fs::exists(report("crash-1.json")));
      EXPECT_TRUE(fs::exists(report("crash-2.json")));
      // Kept for the next start, which the portal then takes.
      EXPECT_EQ(send(refusing->address(), game, "ana", options()).value(), (Sent{2, 0}));
    }
    // Gives the next status an empty folder, whichever branch ran.
    fs::remove_all(crashes);
    fs::create_directories(crashes);
  }
}

TEST_F(SendTest, APortalThatStallsClosesOrIsGoneKeepsTheReports) {
  struct Case {
    std::string name;
    Answer answer;
    std::string cause;
  };
  // The first answer comes after 10s, far past the 500ms allowed for its head. The other two
  // deliver 10 of 100 body bytes, then either hang or reset the connection.
  const std::vector<Case> cases = {
      {"stalls before answering", Answer{.delay = 10s}, "cannot reach"},
      {"stalls in the body", Answer{.body = std::string(100, 'a'), .cut_at = 10, .hang = true}, ""},
      {"closes in the body", Answer{.body = std::string(100, 'a'), .cut_at = 10, .reset = true}, ""},
  };
  const http::Options quick = options({.connect = 2s, .answer_head = 500ms, .body = 500ms});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto failing = Portal::start({.https = true}).value();
    failing->script("/crash", c.answer);
    put_report("crash-1.json", R"({"n":1})");
    const auto started = std::chrono::steady_clock::now();
    auto sent = send(failing->address(), game, "", quick);
    // The three limits add up to 3s at most, 2s + 500ms + 500ms, which leaves slack under 5s. A
    // send that waited out the 10s delay would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << "the options' deadlines bound the send";
    ASSERT_FALSE(sent);
    EXPECT_NE(sent.error().to_string().find(c.cause), std::string::npos) << sent.error().to_string();
    // An answer that breaks off partway does not count as taken, so the report stays for a later
    // send.
    EXPECT_TRUE(fs::exists(report("crash-1.json")));
  }

  // Copied before the portal stops. The report left by the last case above is what the next send
  // tries to post.
  const std::string gone = portal->address();
  portal->stop();
  Lines lines;
  send_and_tell(gone, game, "", lines.context(quick));
  ASSERT_EQ(lines.taken().size(), 1u);
  // Only the start is compared; what follows the address is the underlying cause, which is not
  // fixed here.
  EXPECT_TRUE(lines.taken()[0].starts_with("crash files not sent: cannot reach " + gone)) << lines.taken()[0];
  EXPECT_TRUE(fs::exists(report("crash-1.json")));
}

TEST_F(SendTest, WhatIsNoReportIsDeletedUnsentOrPassedOver) {
  portal->put("/crash", "");
  fs::create_directories(report("crash-1.json") / "inside");  // a folder that cannot simply go
  fs::create_directories(report("crash-2.json"));             // an empty folder
  // Valid JSON, but two bytes over the limit: report_limit spaces followed by the braces.
  put_report("crash-3.json", std::string(tovik_update::crash::report_limit, ' ') + "{}");
  put_report("crash-4.json", "{\"cut\":");
  put_report("crash-6.json", R"({"kind":"panic"})");
  // The names from here to the .part file do not match a report's name, with no number, a stray
  // byte or an extra suffix. They are left alone, though their content would parse.
  put_report("crash-x.json", "{}");
  put_report("crash-\xff.json", "{}");
  put_report("crash-7.json.part", "{}");
  // Larger than any post once written out (each 1e5 becomes 1e+05), yet
  // within what a report may be: the portal could never take it.
  std::string wide = "[1e5";
  while (wide.size() + 5 < tovik_update::crash::report_limit) wide += ",1e5";
  // The loop adds 4 bytes only while size + 5 is below the limit, so the file with its closing
  // bracket stays within it. Written out, each 4-byte element with its comma takes 6 bytes, about
  // half as much again.
  put_report("crash-8.json", wide + "]");
  put_report("crash-9.json", R"({"kind":"hang"})");

  // Only crash-6.json and crash-9.json are sent. The oversized crash-8.json between them is
  // deleted without a post and does not end the send.
  EXPECT_EQ(send_now().value(), (Sent{2, 0}));
  const auto posts = posts_to("/crash");
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_NE(posts[0].body.find(R"("report":{"kind":"panic"})"), std::string::npos);
  EXPECT_NE(posts[1].body.find(R"("report":{"kind":"hang"})"), std::string::npos);

  for (const char* name :
       {"crash-2.json", "crash-3.json", "crash-4.json", "crash-6.json", "crash-8.json", "crash-9.json"}) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(report(name)))) << name;
  }
  // Finding the inner folder shows that crash-1.json was left whole, and the two posts above show
  // that it did not stop the send.
  for (const char* name : {"crash-1.json/inside", "crash-x.json", "crash-\xff.json", "crash-7.json.part"}) {
    EXPECT_TRUE(fs::exists(report(name))) << name;
  }
}

TEST_F(SendTest, AReportThatCannotBeDeletedAfterItsPostEndsTheSend) {
  // The portal holds its answer until the file has been turned into a
  // folder that cannot simply be deleted.
  portal->script("/crash", Answer{.delay = 1s});
  put_report("crash-1.json", R"({"n":1})");
  put_report("crash-2.json", R"({"n":2})");
  // The send must run on another thread, because this one has to change the file while the portal
  // holds back its answer.
  auto sending = std::async(std::launch::async, [&] { return send_now(); });
  // Once the request has arrived, the report has been read and its deletion is still to come.
  // Swapping the file earlier would spoil the read; after the 1s delay the file would already be
  // gone.
  tovik::test_support::wait_until([&] { return !portal->requests().empty(); },
                                  std::chrono::steady_clock::now() + 5s, 1ms);
  // Also catches a wait that ran out, and confirms that only the first report is under way.
  ASSERT_EQ(portal->requests().size(), 1u);
  fs::remove(report("crash-1.json"));
  fs::create_directories(report("crash-1.json") / "inside");

  auto sent = sending.get();
  ASSERT_FALSE(sent);
  const tovik::Error* io = tovik::find_kind(sent.error(), tovik::Kind::system_io);
  ASSERT_NE(io, nullptr) << sent.error().to_string();
  // The report's name now belongs to a folder with something inside, so the deletion after the
  // successful post fails.
  EXPECT_EQ(tovik::platform::failure_of(*io), tovik::platform::Failure::not_empty);
  EXPECT_EQ(sent.error().to_string(), fmt::format("cannot delete {}: {}", report("crash-1.json").string(),
                                                  tovik::platform::system_error(io->os_error()).to_string()));
  // Still one request: the send stopped at the failed deletion and never posted crash-2.json.
  EXPECT_EQ(portal->requests().size(), 1u);
  EXPECT_TRUE(fs::exists(report("crash-2.json")));
}

// A history of sessions several times the post cap: each record padded so
// that the whole stays within what the history holds.
std::vector<std::string> long_history() {
  std::vector<std::string> lines;
  // Each record is at most 971 bytes, so 1000 of them with their newlines stay below 1 MB. Record
  // 27, for example, has started_ms 270, ended_ms 275 and a note of 900 times 'b'.
  for (std::uint64_t i = 0; i < 1000; ++i) {
    // Members are in byte order without spaces, so a record that is parsed and written again
    // equals its line.
    lines.push_back(fmt::format(R"({{"build":"b1","end":"quit","ended_ms":{},"note":"{}","started_ms":{}}})",
                                i * 10 + 5, std::string(900, static_cast<char>('a' + i % 26)), i * 10));
  }
  return lines;
}

TEST_F(SendTest, SessionsGoOutInPostsUnderTheCapInFileOrder) {
  portal->put("/sessions", "");
  const std::vector<std::string> lines = long_history();
  std::string history;
  for (const std::string& line : lines) history += line + "\n";
  // With more than three caps of data and no post over the cap, at least four posts are needed,
  // which is checked below.
  ASSERT_GT(history.size(), 3 * http::max_post_bytes);
  put(crashes / "sessions.jsonl", history);

  EXPECT_EQ(send_now().value(), (Sent{0, lines.size()}));
  const auto posts = posts_to("/sessions");
  ASSERT_GE(posts.size(), 4u);
  std::vector<std::string> seen;
  for (const Request& post : posts) {
    EXPECT_LE(post.body.size(), http::max_post_bytes);
    auto body = tovik_json::parse(post.body).value();
    ASSERT_NE(body.find("install"), nullptr);
    EXPECT_EQ(*body.find("install"), tovik_json::Value(install_id()));
    ASSERT_NE(body.find("sessions"), nullptr);
    ASSERT_NE(body.find("sessions")->array(), nullptr);
    // Gathers the records across posts, so the comparison with lines catches a lost, repeated or
    // reordered record.
    for (const auto& record : *body.find("sessions")->array()) seen.push_back(tovik_json::to_string(record));
  }
  EXPECT_EQ(seen, lines);
  EXPECT_FALSE(fs::exists(crashes / "sessions.jsonl"));
}

TEST_F(SendTest, AFailedSessionsPostKeepsTheWholeHistory) {
  // The first post is accepted and those after it get 500, so the failure comes with part of the
  // history already delivered.
  portal->queue("/sessions", Answer{.status = 200});
  portal->script("/sessions", Answer{.status = 500});
  std::string history;
  for (const std::string& line : long_history()) history += line + "\n";
  put(crashes / "sessions.jsonl", history);

  auto sent = send_now();
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().to_string(), "portal said 500");
  // The first failure ends the send, though records for further posts remain.
  EXPECT_EQ(posts_to("/sessions").size(), 2u);
  // The file is not trimmed to what is still unsent, so records from the accepted post are still
  // in it. The read limit of 2 MiB is above the size of the history.
  EXPECT_EQ(tovik::platform::read_capped(crashes / "sessions.jsonl", 1 << 21).value(), history);
}

// The portal parses these bodies: texts escaped, the report and the records
// passed on in the order they were read, numbers as the writer spells them.
TEST(PostBodies, ExactBytes) {
  // 18446744073709551615 is the largest unsigned 64-bit value; passing through a double would
  // round it. The log also mixes a control character, a non-ASCII letter and a negative number.
  const tovik_json::Value report =
      tovik_json::parse(
          R"({"kind":"pa\"nic\\","log":["é\u0001\n",-3,0.5,1e300,18446744073709551615],"nested":{"z":null,"a":[]}})")
          .value();
  // Must come out as 12.0 again, not as the integer 12.
  const tovik_json::Value scalar_report = tovik_json::parse("12.0").value();
  const tovik_json::Value null_report;
  struct Case {
    std::string_view account;
    std::string_view install;
    // A reference, so the values above have to outlive the table of cases.
    const tovik_json::Value& report;
    std::string expected;
  };
  // Quotes, backslashes and control characters below 0x20 are escaped, while 0x7f, the slash and é
  // pass unchanged. The expected text is split around 0x7f because a raw literal cannot spell it
  // as an escape.
  const Case crash_cases[] = {
      {"ana", "0123456789abcdef0123456789abcdef", report,
       R"({"account":"ana","install":"0123456789abcdef0123456789abcdef","report":)"
       R"({"kind":"pa\"nic\\","log":["é\u0001\n",-3,0.5,1e+300,18446744073709551615],"nested":{"z":null,"a":[]}}})"},
      {"a\"b\\c\td\x7f/é", "", scalar_report,
       R"({"account":"a\"b\\c\td)"
       "\x7f"
       R"(/é","install":"","report":12.0})"},
      {"", "i", null_report, R"({"account":"","install":"i","report":null})"},
  };
  for (const Case& c : crash_cases) {
    std::string body;
    serialize(body, CrashPost{c.account, c.install, c.report});
    EXPECT_EQ(body, c.expected);
  }

  // The second record is a bare string, showing that the writer does not require records to be
  // objects.
  const std::vector<tovik_json::Value> records = {
      tovik_json::parse(R"({"build":"b\"1","end":"quit","ended_ms":9,"perf":{"gpu":"é"},"started_ms":5})")
          .value(),
      tovik_json::Value(std::string("\x1f")),
  };
  // The spans cover none, one and both of the records, so the commas between records are checked
  // as well as the empty array.
  const std::pair<std::span<const tovik_json::Value>, std::string> session_cases[] = {
      {{}, R"({"install":"\n","sessions":[]})"},
      {{records.data(), 1},
       R"({"install":"\n","sessions":[{"build":"b\"1","end":"quit","ended_ms":9,"perf":{"gpu":"é"},"started_ms":5}]})"},
      {records,
       R"({"install":"\n","sessions":[{"build":"b\"1","end":"quit","ended_ms":9,"perf":{"gpu":"é"},"started_ms":5},"\u001f"]})"},
  };
  for (const auto& [sessions, expected] : session_cases) {
    std::string body;
    serialize(body, SessionsPost{"\n", sessions});
    EXPECT_EQ(body, expected);
  }
}

TEST(SessionBatches, EachRunFitsTheCapAndTakesAllItCan) {
  std::vector<tovik_json::Value> records;
  for (std::size_t size : {10, 200, 30, 30, 30, 500, 5, 90, 90, 90, 1, 2, 3}) {
    // On the wire each string takes its size plus 2 for the quotes, and a comma where another
    // record precedes it.
    records.push_back(tovik_json::Value(std::string(size, 'r')));
  }
  const std::string install = "0123456789abcdef0123456789abcdef";
  std::string empty;
  serialize(empty, SessionsPost{install, {}});

  for (std::size_t cap :
       {std::size_t{100}, std::size_t{200}, std::size_t{300}, std::size_t{700}, std::size_t{100000}}) {
    SCOPED_TRACE(cap);
    // With a cap of 200 the 60-byte envelope leaves 140. Size 10 takes 12 and cannot share with
    // 200, which goes alone over the cap. The three of 30 take 98 together, 500 goes alone, and 5
    // with the first 90 takes 100. The next 90 is alone, and the last one joins 1, 2 and 3 for
    // 107.
    const auto runs = batches(install, records, cap);
    std::size_t next = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      ASSERT_FALSE(runs[i].empty());
      // Comparing addresses also shows that the runs are views into records and not copies, so
      // records must outlive them.
      EXPECT_EQ(runs[i].data(), records.data() + next) << "runs follow each other in order";
      next += runs[i].size();
      std::string body;
      serialize(body, SessionsPost{install, runs[i]});
      if (runs[i].size() > 1) {
        EXPECT_LE(body.size(), cap);
      }
      // A record too large for any post is alone, and it is the only kind
      // of run over the cap.
      if (body.size() > cap) {
        EXPECT_EQ(runs[i].size(), 1u);
      }
      // The last run is left out, since no record follows it that could have been added.
      if (i + 1 < runs.size()) {
        std::string grown;
        serialize(grown, SessionsPost{install, {runs[i].data(), runs[i].size() + 1}});
        EXPECT_GT(grown.size(), cap) << "a run stops only where the next record would not fit";
      }
    }
    // Together with the address check this proves that the runs cover each record exactly once.
    EXPECT_EQ(next, records.size());
  }
  // All 13 records make a body of 1179 bytes, far below this cap.
  EXPECT_EQ(batches(install, records, 100000).size(), 1u);
  // No records give no runs at all, not one empty run.
  EXPECT_TRUE(batches(install, {}, 100).empty());
  EXPECT_EQ(empty, R"({"install":"0123456789abcdef0123456789abcdef","sessions":[]})");
}

TEST_F(SendTest, TheStartUpSendRunsOnItsOwnThread) {
  portal->put("/crash", "");
  put_report("crash-1.json", R"({"kind":"panic"})");
  Lines lines;
  send_at_start(portal->address(), game, "ana", lines.context(options()));
  // The send runs in the background, so the test waits for its line. This also keeps lines alive
  // until the callback has used it.
  ASSERT_TRUE(lines.wait_for_one(10s));
  EXPECT_EQ(lines.taken(), std::vector<std::string>{"sent 1 crash files and 0 sessions"});
  // The line is told after the send has finished, so the file must be gone by now without a
  // further wait.
  EXPECT_FALSE(fs::exists(report("crash-1.json")));
}

}  // namespace
}  // namespace tovik_launcher::reports
