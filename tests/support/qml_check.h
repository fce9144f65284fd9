#pragma once
// Checks that a written message is valid against our DTD of its type.
#include <string>

namespace doz::test {

// Adds a test failure naming the file and the first validation error when it is not valid.
void ExpectValidQml(const std::string& file);

}  // namespace doz::test
