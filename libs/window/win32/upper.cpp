/*
 * Upper-cases text on Windows by handing it unchanged to the platform library.
 */
#include "window/upper.hpp"

#include "platform/text_case.hpp"

namespace tovik_window::ui {

std::string upper(std::string_view text) { return tovik::platform::upper_case(text); }

}  // namespace tovik_window::ui
