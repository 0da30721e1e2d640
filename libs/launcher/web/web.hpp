#pragma once

// The browser sign-in: a loopback listener waits for the website's redirect
// (or an address the player pastes) and exchanges its code for tokens.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "base/channel.hpp"
#include "launcher/context.hpp"

namespace tovik_launcher::web {

struct Granted {
  std::string one_time;                 // 64 characters
  std::optional<std::string> remember;  // 64 characters, when the player chose to be remembered
};

// A grant, or the failure text for the player.
using Outcome = std::variant<Granted, std::string>;

// The slot through which the interface thread hands a pasted address to the
// waiting worker.
struct Pasted {
  std::mutex lock;
  std::optional<std::string> text;
};

// A running browser sign-in. Dropping it lets the worker end by itself.
struct Waiting {
  tovik::Receiver<Outcome> result;
  std::string login_address;  // the website's login page with the challenge
  std::shared_ptr<Pasted> pasted = std::make_shared<Pasted>();
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
};

// Starts the listener and its worker for the website at `site`; the failure
// text when it cannot wait.
std::variant<Waiting, std::string> begin(const std::string& site, const Context& context);

}  // namespace tovik_launcher::web
