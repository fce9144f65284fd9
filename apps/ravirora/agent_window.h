#pragma once
// The agent's small window for the desktop: the pass's progress, what went and came, and
// a button for another pass. Returns the last pass's exit status.
#include "transfer/agent.h"

int RunWindow(doz::transfer::Agent& agent, int argc, char** argv);
