#pragma once

// The testbed host: runs the testbed's peers (portals, websites, realm
// servers, virtual displays, Linux programs such as the Linux build's window)
// for one controller on loopback, a test program that cannot run them
// itself (a Windows one under Wine). See
// testbed/remote/remote.hpp for the controller's side and the records.

#include "base/deadline.hpp"
#include "base/error.hpp"
#include "platform/socket.hpp"

namespace tovik::testbed::host {

// Accepts one control connection on `listener` before `accept_deadline` and
// answers its calls until it ends; every peer it started is stopped before
// this returns. A record that cannot be read ends the connection too.
Status serve(const platform::Socket& listener, Deadline accept_deadline);

}  // namespace tovik::testbed::host
