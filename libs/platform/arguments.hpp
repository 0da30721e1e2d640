#pragma once

#include <string>
#include <vector>

namespace tovik::platform {

// The program's command line, its own name first, from what main was given:
// argv's bytes as they are on Linux; on Windows, where argv holds the
// arguments in the local code page and loses what it cannot show, the
// system's UTF-16 command line split by the system's rules, in UTF-8.
std::vector<std::string> program_arguments(int argc, char** argv);

}  // namespace tovik::platform
