#pragma once

// Everything of the crash folder: the game's crash reports and markers, its
// session and the history of closed sessions, and the installation's id.

#include "update/crash/files.hpp"
#include "update/crash/id.hpp"
#include "update/crash/reports.hpp"
#include "update/crash/session.hpp"
#include "update/crash/session_history.hpp"
#include "update/crash/session_markers.hpp"
#include "update/crash/session_sweep.hpp"
