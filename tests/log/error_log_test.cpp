/*
 * Checks how ErrorLog reports a module failure: one OK dialog titled ERROR per call, plus a
 * time-stamped entry appended to logerror.log in the folder that the folder callback returns. A
 * fixture wires ErrorLog to a scripted UI, a temporary folder and a fixed clock, so dialog text
 * and log lines can be compared exactly. The tests cover several behaviours: the
 * one-report-per-call rule that Reset clears, Trap turning an exception into a logged failure, the
 * folder text being joined without adding a separator, and a failed folder or write losing only
 * the log entry.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>

#include "core/file_system.h"
#include "log/error_log.h"
#include "support/temp_dir.h"
#include "ui/scripted_ui.h"

namespace doz::log {
namespace {

// Members are initialised in declaration order, so dir exists before folder reads it, and folder
// exists before log's callback can use it.
struct LogFixture {
    test::TempDir dir;
    ui::ScriptedUi ui;
    std::string folder = dir.Folder();
    // The folder callback captures this and reads folder on every call, so a test that reassigns
    // folder after construction changes where the next entry goes. The clock lambda returns one
    // fixed time, so every entry's stamp is known in advance.
    ErrorLog log{ui, [this] { return folder; }, [] { return DateTime{2026, 7, 7, 14, 5, 9}; }};
};

TEST(ErrorLog, EntryFormatAndOneReportPerCall) {
    LogFixture f;
    f.log.LogError("orbEcom.modQuote.WriteItems", 13, "Type mismatch");
    // A second failure in the same call is neither shown nor logged: the transcript stays at one
    // dialog and the file holds only the first entry.
    f.log.LogError("orbEcom.modQuote.WriteTotals", 5, "second failure");
    ASSERT_EQ(f.ui.Transcript().size(), 1u);
    const ui::Dialog& box = f.ui.Transcript()[0];
    EXPECT_EQ(box.title, "ERROR");
    EXPECT_EQ(box.buttons, "OK");
    EXPECT_EQ(box.icon, "");
    // The dialog text is the source line and the number line joined by CRLF; the log entry is that
    // same text, prefixed by the formatted time and " | " and ended by CRLF.
    EXPECT_EQ(box.text, "Source: orbEcom.modQuote.WriteItems\r\nError Number 13: Type mismatch");
    EXPECT_EQ(test::ReadFile(f.dir / "logerror.log"),
              "07/07/2026 14:05:09 | Source: orbEcom.modQuote.WriteItems\r\nError Number 13: Type mismatch\r\n");

    // Entries are appended, so the length of the first one marks where the next one starts.
    const std::size_t firstEntry = test::ReadFile(f.dir / "logerror.log").size();
    f.log.Reset();  // the next call of the module
    // A description that holds its own CRLF is written as it stands, not escaped.
    f.log.LogError("orbEcom.frmEcom.SendAllowed", 91, "line one\r\nline two");
    EXPECT_EQ(f.ui.Transcript().size(), 2u);
    EXPECT_EQ(test::ReadFile(f.dir / "logerror.log").substr(firstEntry),
              "07/07/2026 14:05:09 | Source: orbEcom.frmEcom.SendAllowed\r\nError Number 91: line one\r\nline two\r\n");
}

TEST(ErrorLog, TrapReportsTheFailureAndEndsTheBody) {
    LogFixture f;
    bool after = false;
    int result = 0;
    // Trap returns false when the body throws; the assignment before the throw stays visible and
    // the line after it never runs.
    EXPECT_FALSE(f.log.Trap("orbEcom.modEcom.SetXMLName", [&] {
        result = 1;
        throw std::out_of_range("vector");
        after = true;
    }));
    EXPECT_EQ(result, 1);  // the result as it stood at the failure
    EXPECT_FALSE(after);
    EXPECT_NE(test::ReadFile(f.dir / "logerror.log").find("Error Number 9: Subscript out of range"), std::string::npos);
    // A body that returns normally makes Trap return true.
    EXPECT_TRUE(f.log.Trap("x", [] {}));
    // A script that no longer fits its questions is not swallowed as a failure of the module.
    EXPECT_THROW(f.log.Trap("x", [] { throw ui::ScriptError("script"); }), ui::ScriptError);
}

TEST(ErrorLog, FolderTextIsUsedAsItStandsAndAnUnwritableLogIsDropped) {
    LogFixture f;
    // The folder text is concatenated directly with logerror.log, so without a trailing slash the
    // file lands beside the folder as orbit32logerror.log.
    f.folder = f.dir.Path().string() + "/orbit32";  // no final separator: the name runs on
    f.log.LogError("s", 1, "d");
    EXPECT_TRUE(std::filesystem::exists(f.dir / "orbit32logerror.log"));

    LogFixture g;
    g.folder = g.dir.Folder() + "missing/";
    // The dialog still appears, and ErrorLog does not create the folder that is not there.
    g.log.LogError("s", 1, "d");  // no folder: the entry is lost, the process goes on
    EXPECT_EQ(g.ui.Transcript().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(g.dir / "missing"));
}

TEST(ErrorLog, AFullDiskLosesTheEntryNotTheProcess) {
    LogFixture f;
    {
        // The override replaces write only for the lifetime of seam, making every write fail with
        // ENOSPC; leaving the block restores the real calls.
        SystemCalls calls = RealSystemCalls();
        calls.write = [](int, const void*, size_t) -> ssize_t {
            errno = ENOSPC;
            return -1;
        };
        SystemCallsOverride seam(calls);
        f.log.LogError("orbEcom.modQuote.WriteItems", 13, "Type mismatch");
    }
    EXPECT_EQ(f.ui.Transcript().size(), 1u);
    // The file exists but holds nothing from the failed write, not even part of the entry.
    EXPECT_EQ(test::ReadFile(f.dir / "logerror.log"), "");
    // After Reset the next entry is written normally, so the earlier failure left no stuck state.
    f.log.Reset();
    f.log.LogError("orbEcom.modQuote.WriteTotals", 5, "after");
    EXPECT_EQ(test::ReadFile(f.dir / "logerror.log"),
              "07/07/2026 14:05:09 | Source: orbEcom.modQuote.WriteTotals\r\nError Number 5: after\r\n");
}

}  // namespace
}  // namespace doz::log
