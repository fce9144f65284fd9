/*
 * Validates a written message file against the DTDs in the source tree, reusing parsed DTDs across
 * calls, and records a test failure carrying the load error.
 */
#include "support/qml_check.h"

#include <gtest/gtest.h>

#include "xml/load_qml.h"

namespace doz::test {

void ExpectValidQml(const std::string& file) {
    static xml::DtdCache dtds;
    const xml::LoadResult loaded = xml::LoadQml(file, std::string(DOZ_SOURCE_DIR) + "/data/dtd/", dtds);
    EXPECT_TRUE(loaded.Ok()) << file << ": " << (loaded.failure ? xml::FailureMessage(*loaded.failure) : "");
}

}  // namespace doz::test
