/*
 * Checks the helpers that name and save report files. They cover the default reports folder under
 * a home folder and saving HTML under a timestamped name that never overwrites. They also cover
 * the failure when the folder cannot be made and the PDF name built from quote, message and title.
 * These are free functions needing no session; each test works on a temporary folder or on strings
 * alone.
 */
#include "reports/report_files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/failure.h"
#include "support/temp_dir.h"

namespace doz::reports {
namespace {

TEST(ReportFiles, DefaultFolderIsTheHomesReportsFolder) {
    EXPECT_EQ(DefaultReportDir("/srv/orbdoc/"), "/srv/orbdoc/reports/");
}

TEST(ReportFiles, SavedWholeUnderANewNameEachTime) {
    test::TempDir dir;
    const std::string folder = dir.Folder() + "reports/";
    const DateTime now{2026, 12, 13, 14, 5, 9};

    // The name is the report name followed by the time as yyyyMMdd-HHmmss; a name already taken
    // gets -2, as the second save in the same second shows.
    const std::string first = SaveReportHtml(folder, "r250", now, "<p>one</p>");
    const std::string second = SaveReportHtml(folder, "r250", now, "<p>two</p>");

    EXPECT_EQ(first, folder + "r250-20261213-140509.html");
    EXPECT_EQ(second, folder + "r250-20261213-140509-2.html");
    EXPECT_EQ(test::ReadFile(first), "<p>one</p>");
    EXPECT_EQ(test::ReadFile(second), "<p>two</p>");
    // Only the two reports exist in the folder, so nothing else, not even a temporary file, was
    // left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 2);
}

TEST(ReportFiles, AFolderThatCannotBeMadeIsAFailure) {
    test::TempDir dir;
    // A plain file sits where a folder must be made, so creating plain/reports/ fails.
    test::WriteFile(dir / "plain", "x");
    EXPECT_THROW(SaveReportHtml(dir.Folder() + "plain/reports/", "r250", DateTime{2026, 1, 2}, "<p/>"), Failure);
}

TEST(ReportFiles, PdfNameTellsJobMessageAndReport) {
    // A numeric message is padded to three digits (2 to 002, 0 to 000), while x7 is kept as given.
    // A trailing copy of the quote number is dropped from the title, / becomes -, and an empty
    // title becomes Report. An empty quote and message leave the title alone.
    const struct {
        const char* quote;
        const char* message;
        const char* title;
        const char* name;
    } cases[] = {
        {"10051", "2", "Quote Adjustment Report 10051", "10051 002 Quote Adjustment Report.pdf"},
        {"10051", "002", "Quote Adjustment Report", "10051 002 Quote Adjustment Report.pdf"},
        {"10052", "14", "Job Cancelled ABC/123", "10052 014 Job Cancelled ABC-123.pdf"},
        {"", "", "Quote Request", "Quote Request.pdf"},
        {"10056", "0", "", "10056 000 Report.pdf"},
        {"10056", "x7", "Payment Authorised", "10056 x7 Payment Authorised.pdf"},
    };
    for (const auto& c : cases) EXPECT_EQ(PdfFileName(c.quote, c.message, c.title), c.name) << c.title;
}

}  // namespace
}  // namespace doz::reports
