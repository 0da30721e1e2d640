/*
 * Builds the one error that reports a passed deadline.
 */
#include "base/deadline.hpp"

namespace tovik {

Error deadline_elapsed() { return Error::of_kind(Kind::deadline_elapsed, "deadline has elapsed"); }

}  // namespace tovik
