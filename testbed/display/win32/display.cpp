// The virtual display of a test program that cannot start Xvfb itself
// (Windows under Wine): the testbed host starts it, and ends it when asked
// or when the host itself ends.

#include "testbed/display/display.hpp"

#include "testbed/remote/remote.hpp"
#include "testbed/wire/wire.hpp"

namespace tovik::testbed {

std::optional<Display> start_virtual_display(Screen screen, const std::filesystem::path&,
                                             const std::atomic<bool>* stop) {
  if (stop != nullptr && stop->load()) return std::nullopt;
  tovik_json::Object arguments;
  wire::put_number(arguments, "width", static_cast<std::uint64_t>(screen.width));
  wire::put_number(arguments, "height", static_cast<std::uint64_t>(screen.height));
  auto started = remote::call("display.start", std::move(arguments));
  if (!started) return std::nullopt;
  auto f = wire::Fields::of(*started, "started display");
  if (!f) return std::nullopt;
  auto id = f->number("id");
  auto name = f->text("name");
  if (!id || !name) return std::nullopt;
  return Display{.name = std::move(*name), .pid = -1, .remote = *id};
}

void stop_virtual_display(const Display& display) {
  if (display.remote == 0) return;
  tovik_json::Object arguments;
  wire::put_number(arguments, "id", display.remote);
  // Nothing is left to end when the host has gone.
  [[maybe_unused]] const auto dropped = remote::call("drop", std::move(arguments));
}

}  // namespace tovik::testbed
