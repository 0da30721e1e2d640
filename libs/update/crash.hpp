#pragma once

// Everything of the crash folder: the game's crash reports and markers, its
// session and the history of closed sessions, and the installation's id.

#include "update/crash_files.hpp"
#include "update/crash_id.hpp"
#include "update/crash_reports.hpp"
#include "update/session.hpp"
#include "update/session_history.hpp"
#include "update/session_markers.hpp"
#include "update/session_sweep.hpp"
