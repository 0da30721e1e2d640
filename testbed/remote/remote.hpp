#pragma once

// The testbed host (testbed/host) seen from a test program: a Linux program
// that runs the testbed's peers for a test program that cannot run them
// itself (a Windows one under Wine), on loopback, and answers calls over one
// control connection. Each call is one record, {"call": name, "args": {...}},
// answered by {"result": value} or {"error": text}.
//
// The host ends when the control connection ends, stopping every peer it
// runs, so a test program that crashes leaves nothing behind.
//
//   auto host = remote::Host::start(program, Clock::now() + 30s).value();
//   const tovik_json::Value started = host->call("portal.start", std::move(args)).value();

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/deadline.hpp"
#include "base/error.hpp"
#include "json/value.hpp"
#include "platform/process.hpp"
#include "testbed/wire/wire.hpp"

namespace tovik::testbed::remote {

class Host {
 public:
  // Starts `program` (a path as the host names it), waits for the port it
  // listens on and connects, before `deadline`.
  static Result<std::unique_ptr<Host>> start(const std::string& program, Deadline deadline);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // One call at a time, from any thread.
  Result<tovik_json::Value> call(std::string_view name, tovik_json::Object arguments);
  // Ends the control connection: the host stops its peers and exits.
  void close();
  platform::Child& process() { return child_; }

 private:
  Host(platform::Child child, wire::Channel channel)
      : child_(std::move(child)), channel_(std::move(channel)) {}

  std::mutex mutex_;
  platform::Child child_;
  std::optional<wire::Channel> channel_;
};

// A call to this process's host, started on first use from the program the
// build names; when it could not be started, every call fails with why.
Result<tovik_json::Value> call(std::string_view name, tovik_json::Object arguments);

// A path of this system as the host names it, and back: the same text on
// Linux; under Wine, its Unix path and its drive path.
Result<std::string> host_path(const std::filesystem::path& path);
Result<std::filesystem::path> local_path(const std::string& host_path);

}  // namespace tovik::testbed::remote
