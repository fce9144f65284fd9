#pragma once
// The atomic file now lives with the rest of the file handling.
#include "core/file_system.h"
