// One change of the job and the mailbox: committed with its files put in place, or
// neither, whatever way the database work ends.
#include "mailbox/change.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "core/failure.h"
#include "db/connection.h"
#include "mailbox/publication.h"
#include "support/job_fixture.h"
#include "support/temp_dir.h"

namespace doz::mailbox {
namespace {

namespace fs = std::filesystem;

// The names a user sees in a folder: hidden ones left out.
std::vector<std::string> Visible(const std::string& folder) {
    std::vector<std::string> names;
    // Only names beginning with a dot count as hidden; sorting makes the comparison independent of
    // directory order.
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string()[0] != '.') names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Counts dot-prefixed entries; the test uses this to see whether a staged file is still sitting
// hidden in its folder.
std::size_t Hidden(const std::string& folder) {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(folder)) n += e.path().filename().string()[0] == '.';
    return n;
}

// Records makes the work return the job number, Declines makes it return nullopt, and Fails makes
// it throw a Failure after its update.
enum class Work { Records, Declines, Fails };

// Each case builds a fresh job with a staged package in unsent and a claimed file in unread, then
// runs PublishChange with work that moves msgno from 002 to 003; the files and msgno afterwards
// show whether the whole change took effect.
TEST(PublishChange, CommitsWithItsFilesOrLeavesBothAsTheyWere) {
    const struct {
        const char* name;
        Work work;
        bool toldOfFailure;  // a ChangeFailure is given
        bool result;
        bool thrown;
    } cases[] = {
        {"recorded", Work::Records, true, true, false},
        {"declined", Work::Declines, true, false, false},
        {"failed, told", Work::Fails, true, false, false},
        {"failed, thrown", Work::Fails, false, false, true},
    };
    for (const auto& c : cases) {
        test::JobFixture j;
        j.AddJob();
        const std::string home = j.Inst().Home();
        test::WriteFile(home + "unread/in.xml", "an insurer's message");

        // Stage returns a hidden path in unsent to write the package to; Claim reserves the
        // received file, and ClaimTarget names where it goes in read if the change commits.
        Publication publication(home, "SHOPPC");
        test::WriteFile(publication.Stage(home + "unsent/R77_12345_003.zip"), "package");
        ASSERT_TRUE(publication.Claim(home + "unread/in.xml")) << c.name;
        publication.ClaimTarget(home + "read/12345_003.xml");

        // The update runs inside the transaction PublishChange opens, so msgno afterwards shows
        // whether that transaction committed.
        auto work = [&]() -> std::optional<std::string> {
            j.Conn().Execute("UPDATE quote1 SET msgno = '003' WHERE qtnno = '12345'");
            if (c.work == Work::Fails) throw Failure(failure::kRowConflict, "changed meanwhile");
            if (c.work == Work::Declines) return std::nullopt;
            return "12345";
        };
        int told = 0;
        bool stagedWhenTold = false;
        // Left empty for the case that expects the Failure to reach the caller instead of a
        // callback.
        ChangeFailure failed;
        if (c.toldOfFailure)
            failed = [&](std::exception_ptr failure, bool committed) {
                ++told;
                EXPECT_FALSE(committed) << c.name;
                EXPECT_THROW(std::rethrow_exception(failure), Failure) << c.name;
                // Told while the rollback is done and the files are not yet taken back.
                EXPECT_FALSE(j.Conn().InTransaction()) << c.name;
                stagedWhenTold = Hidden(home + "unsent") == 1;
            };

        bool result = false, thrown = false;
        try {
            // With a callback, a failure is handed to it and PublishChange returns false; without
            // one, the same Failure escapes and the catch records it.
            result = PublishChange(j.Conn(), &publication, "12345", work, failed);
        } catch (const Failure& f) {
            thrown = true;
            EXPECT_EQ(f.Number(), failure::kRowConflict) << c.name;
        }
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(thrown, c.thrown) << c.name;
        // The callback runs exactly once, and only when the work fails and a callback was given; a
        // decline is not treated as a failure.
        EXPECT_EQ(told, c.toldOfFailure && c.work == Work::Fails ? 1 : 0) << c.name;
        if (told) {
            EXPECT_TRUE(stagedWhenTold) << c.name;
        }
        // Committed on the publication follows the result: true only when the work returned a job
        // number.
        EXPECT_EQ(publication.Committed(), c.result) << c.name;
        EXPECT_FALSE(j.Conn().InTransaction()) << c.name;

        EXPECT_EQ(j.Conn().Scalar("SELECT msgno FROM quote1 WHERE qtnno = '12345'").AsText(),
                  c.result ? "003" : "002")
            << c.name;
        using Names = std::vector<std::string>;
        // After a commit the package is visible under its own name and the received file sits in
        // read under its target name; otherwise unread still holds the original and nothing new is
        // visible.
        EXPECT_EQ(Visible(home + "unsent"), c.result ? Names{"R77_12345_003.zip"} : Names{}) << c.name;
        EXPECT_EQ(Visible(home + "unread"), c.result ? Names{} : Names{"in.xml"}) << c.name;
        EXPECT_EQ(Visible(home + "read"), c.result ? Names{"12345_003.xml"} : Names{}) << c.name;
        // Whatever the outcome, no hidden staging or claim files remain in any folder, and the
        // .publish folder is absent or empty.
        for (const char* folder : {"unsent", "unread", "read"}) EXPECT_EQ(Hidden(home + folder), 0u) << c.name;
        EXPECT_TRUE(!fs::exists(home + ".publish") || fs::is_empty(home + ".publish")) << c.name;
        if (c.result) {
            EXPECT_EQ(test::ReadFile(home + "unsent/R77_12345_003.zip"), "package");
        }
    }
}

// With a null publication there are no files to move: the result and the database change depend
// only on whether the work returns a job number.
TEST(PublishChange, WithoutAPublicationOnlyCommits) {
    for (const bool records : {true, false}) {
        test::JobFixture j;
        j.AddJob();
        const bool result = PublishChange(j.Conn(), nullptr, "12345", [&]() -> std::optional<std::string> {
            j.Conn().Execute("UPDATE quote1 SET msgno = '003' WHERE qtnno = '12345'");
            if (!records) return std::nullopt;
            return "12345";
        });
        EXPECT_EQ(result, records);
        EXPECT_EQ(j.Conn().Scalar("SELECT msgno FROM quote1 WHERE qtnno = '12345'").AsText(), records ? "003" : "002");
    }
}

}  // namespace
}  // namespace doz::mailbox
