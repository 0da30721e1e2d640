/*
 * Copies the arguments into strings, argv[0] included, bytes unchanged.
 */
#include "platform/arguments.hpp"

namespace tovik::platform {

std::vector<std::string> program_arguments(int argc, char** argv) { return {argv, argv + argc}; }

}  // namespace tovik::platform
