#pragma once

namespace tovik::platform {

// Makes a write to a pipe whose reader has gone fail with EPIPE instead of
// ending the program. Both programs call it first thing: the window writes the
// join ticket to a game that may already have quit. Children started through
// start_process get SIGPIPE back at its default.
void ignore_broken_pipe();

}  // namespace tovik::platform
