#pragma once
// A settings-file reader for tests: the real one, except that reads of one file fail
// as on a disk that gives an I/O error.
#include <string>

#include "settings/registry.h"

namespace doz::test {

// The first `failures` reads of `path` fail with EIO; a negative count fails every read.
settings::FileReader FailingReads(std::string path, int failures);

}  // namespace doz::test
