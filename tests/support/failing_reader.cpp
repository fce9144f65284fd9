/*
 * Returns a reader that fakes an Unreadable EIO result for one path and passes every other read to
 * the real reader.
 */
#include "support/failing_reader.h"

#include <cerrno>
#include <memory>

namespace doz::test {

settings::FileReader FailingReads(std::string path, int failures) {
    // The budget is shared so every copy of the closure spends the same count. A negative budget
    // is never decremented, so those reads always fail.
    auto left = std::make_shared<int>(failures);
    return [path = std::move(path), left](const std::string& file) {
        if (file != path || *left == 0) return settings::ReadSettingsFile(file);
        if (*left > 0) --*left;
        settings::FileBytes failed;
        failed.status = settings::FileBytes::Status::Unreadable;
        failed.error = EIO;
        return failed;
    };
}

}  // namespace doz::test
