#include "platform/system_error.hpp"

namespace tovik::platform {

Failure failure_of(const Error& error) {
  if (error.kind() != Kind::system_io) return Failure::other;
  return failure_of(error.os_error());
}

}  // namespace tovik::platform
