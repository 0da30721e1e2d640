#include "launcher/web/web.hpp"

namespace tovik_launcher::web {

// Not built yet: the loopback listener for the website's redirect.
std::variant<Waiting, std::string> begin(const std::string&, const Context&) {
  return std::string("the browser sign-in is not available in this launcher yet");
}

}  // namespace tovik_launcher::web
