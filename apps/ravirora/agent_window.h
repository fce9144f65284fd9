#pragma once
// The agent's small window for the desktop: the pass's progress, what went and came, and
// a button for another pass. Returns the last pass's exit status; `stop` (SIGTERM, SIGINT)
// ends the pass after the file in hand and closes the window.
#include <atomic>

#include "transfer/agent.h"

int RunWindow(doz::transfer::Agent& agent, int argc, char** argv, const std::atomic<bool>& stop);
