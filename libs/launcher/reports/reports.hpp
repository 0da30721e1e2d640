#pragma once

// The crash-report switch and the start-up sending of the game's crash
// files and session records.

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "json/record.hpp"
#include "json/value.hpp"
#include "launcher/context.hpp"
#include "update/http/http.hpp"

namespace tovik_launcher::reports {

// game/crash-reports-off exists (a file or anything else of that name).
bool switched_off(const std::filesystem::path& game);

// Switches crash reports off (writes game/crash-reports-off, creating game/
// when missing) or back on (deletes it; a missing marker is success). The
// error is the system I/O error of the step that failed.
tovik::Status set_off(const std::filesystem::path& game, bool off);

// What one send delivered: crash files posted and deleted, session records
// posted and cleared.
struct Sent {
  std::size_t crash_files = 0;
  std::size_t sessions = 0;

  bool operator==(const Sent&) const = default;
};

// The body of one crash post: compact, members in the order the portal
// expects (account, install, report), no line end.
struct CrashPost {
  std::string_view account;
  std::string_view install;
  tovik_json::Value report;

  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::record("CrashPost", required("account", &CrashPost::account),
                              required("install", &CrashPost::install),
                              required("report", &CrashPost::report));
  }
};
void serialize(std::string& out, const CrashPost& post);

// The body of one sessions post: {"install":…,"sessions":[…]}, compact.
struct SessionsPost {
  std::string_view install;
  std::span<const tovik_json::Value> sessions;

  static constexpr auto json() {
    using namespace tovik_json::members;
    return tovik_json::record("SessionsPost", required("install", &SessionsPost::install),
                              required("sessions", &SessionsPost::sessions));
  }
};
void serialize(std::string& out, const SessionsPost& post);

// `records` cut, in their order, into runs whose sessions post each holds at
// most `cap_bytes`; a record too large for any post is a run of its own (its
// post then fails). A history can be several times the post cap, and in one
// post it would never go out.
std::vector<std::span<const tovik_json::Value>> batches(std::string_view install,
                                                        std::span<const tovik_json::Value> records,
                                                        std::size_t cap_bytes);

// Sends the crash folder of `game` to the portal: nothing at all unless the
// portal is an HTTPS one and reports are switched on. Crash files go out
// one post each, ascending, each deleted once the portal took it; a file
// that cannot be read is deleted unsent; one that the portal can never take
// (refused with a 4xx other than 408 and 429, or too large for a post) is
// deleted unsent too, so that it does not hold back every later report. Any
// other failure ends the send and leaves the rest for the next start. The
// session records go out last, in posts under the post cap, and the history
// is cleared only when every one of them was taken.
tovik::Result<Sent> send(std::string_view portal, const std::filesystem::path& game, std::string_view account,
                         const tovik_update::http::Options& options);

// send, then its one line to `context.diagnostics`: the failure, or what
// was sent when anything was; nothing when there was nothing to send. Runs
// on the calling thread; send_at_start runs it on its own.
void send_and_tell(std::string_view portal, const std::filesystem::path& game, std::string_view account,
                   const Context& context);

// Starts the detached crash-report thread: sends what the crash folder holds
// to an HTTPS portal unless switched off, and writes its one line.
void send_at_start(std::string portal, std::filesystem::path game, std::string account, Context context);

}  // namespace tovik_launcher::reports
