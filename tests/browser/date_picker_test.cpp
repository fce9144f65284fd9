// The calendar under the completion-date box.
#include "browser/date_picker.h"

#include <gtest/gtest.h>

namespace doz::browser {
namespace {

TEST(DatePicker, OpensOnTheBoxDateAndWritesTheDateClicked) {
    const DateTime today{2026, 12, 13, 14, 5, 9};
    const struct {
        const char* box;
        const char* opensOn;  // as the box would then show it
    } cases[] = {
        {"15/03/2024", "15/03/2024"}, {"1/2/2024", "01/02/2024"}, {"", "13/12/2026"},
        {"31/02/2008", "13/12/2026"}, {"next week", "13/12/2026"},
    };
    for (const auto& c : cases) {
        const DateTime d = PickerDate(c.box, today);
        EXPECT_EQ(PickedText(d), c.opensOn) << c.box;
        EXPECT_FALSE(d.HasTime()) << c.box;
    }
    EXPECT_EQ(PickedText({2008, 2, 29, 0, 0, 0}), "29/02/2008");
}

}  // namespace
}  // namespace doz::browser
