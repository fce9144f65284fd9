// A change of the mailbox decided by the commit: what the next start does with one
// that was cut off, and what it must leave alone.
#include "mailbox/publication.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "core/file_system.h"
#include "db/connection.h"
#include "support/job_fixture.h"
#include "support/temp_dir.h"

namespace doz::mailbox {
namespace {

namespace fs = std::filesystem;

// Lists every entry, hidden names included, in sorted order.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// In a child process that dies without cleaning up, as a killed run does: stages a
// package, claims a received file, records the send in the job, prepares, and stops
// before or after the commit.
void CutOffRun(const std::string& home, const std::string& database, const std::string& workstation,
               bool commit) {
    // The forked child shares the home folder and the database file but none of the parent's
    // objects; it ends with _exit, so no destructors or gtest teardown run in it.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        try {
            auto connection = db::Connection::OpenSqlite(database);
            auto* publication = new Publication(home, workstation);  // never destroyed: the run is cut off
            test::WriteFile(publication->Stage(home + "unsent/R77_12345_003.zip"), "package");
            // The exit code tells the parent where the child stopped: 3 for a refused claim, 4 for
            // any exception, and 0 only after all the intended steps.
            if (!publication->Claim(home + "unread/in.xml")) ::_exit(3);
            publication->ClaimTarget(home + "read/12345_003.xml");
            // The transaction is leaked too, so nothing ends it except the commit call or the
            // process exit.
            auto* transaction = new db::Transaction(*connection);
            const JobSnapshot before = ReadJob(*connection, "12345");
            connection->Execute("UPDATE quote3 SET remarks = 'Towed in  (13/12/26 Quoted:003)'");
            connection->Execute("UPDATE quote1 SET msgno = '003'");
            // Prepare gets a witness built from the job rows before and after the updates. The
            // committed and uncommitted cases differ only in whether the database holds the after
            // state, so recovery has to tell them apart from the database.
            publication->Prepare(Witness::Between(before, ReadJob(*connection, "12345")));
            if (commit) transaction->Commit();
            ::_exit(0);
        } catch (...) {
            ::_exit(4);
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A nonzero exit or death by signal fails here, so a child that stopped early is not mistaken
    // for a cut-off run.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Recover runs as SHOPPC after a child has left a prepared change. A committed change is finished,
// with the package visible and the message moved to read. An uncommitted one is undone, with the
// message back in unread. One left by COUNTER2 is not touched.
TEST(Recover, FinishesOrUndoesOnlyWhatThisWorkstationLeft) {
    const struct {
        const char* name;
        const char* workstation;
        bool commit;
        std::vector<std::string> unsent, unread, read;  // visible afterwards
        bool settled;
    } cases[] = {
        {"committed", "SHOPPC", true, {"R77_12345_003.zip"}, {}, {"12345_003.xml"}, true},
        {"not committed", "SHOPPC", false, {}, {"in.xml"}, {}, true},
        {"another workstation's", "COUNTER2", true, {}, {}, {}, false},
    };
    for (const auto& c : cases) {
        test::JobFixture j;
        j.AddJob();
        // Gives quote3 a known starting value before the child's update changes it.
        j.Conn().Execute("UPDATE quote3 SET remarks = 'Towed in'");
        const std::string home = j.Inst().Home();
        test::WriteFile(home + "unread/in.xml", "an insurer's message");
        CutOffRun(home, j.Inst().DefaultPath() + "job.db", c.workstation, c.commit);

        auto fresh = db::Connection::OpenSqlite(j.Inst().DefaultPath() + "job.db");
        // Recover returns one entry per change it settled, so the size is 1 or 0 here.
        const std::vector<std::string> settled = Recover(home, "SHOPPC", *fresh);
        EXPECT_EQ(settled.size(), c.settled ? 1u : 0u) << c.name;
        auto visible = [&](const char* folder) {
            std::vector<std::string> v;
            for (const std::string& n : Names(home + folder))
                if (n[0] != '.') v.push_back(n);
            return v;
        };
        EXPECT_EQ(visible("unsent"), c.unsent) << c.name;
        EXPECT_EQ(visible("unread"), c.unread) << c.name;
        EXPECT_EQ(visible("read"), c.read) << c.name;
        // What it settled leaves nothing hidden; what it left alone is still all there.
        const std::size_t hidden = Names(home + "unsent").size() - visible("unsent").size() +
                                   Names(home + "unread").size() - visible("unread").size();
        EXPECT_EQ(hidden, c.settled ? 0u : 2u) << c.name;
        // The intents folder keeps one record for the change left alone and none once a change is
        // settled.
        EXPECT_EQ(Names(home + ".publish").size(), c.settled ? 0u : 1u) << c.name;
        if (c.settled) {
            // The message's content survives either way: in read after a commit, or back in unread
            // without one.
            EXPECT_EQ(test::ReadFile(home + (c.commit ? "read/12345_003.xml" : "unread/in.xml")),
                      "an insurer's message");
        }
    }
}

// When .publish cannot be listed, Recover throws a FileError carrying the errno and kFileIo
// instead of treating the folder as empty.
TEST(Recover, AnIntentsFolderThatCannotBeListedLeavesTheChangeForTheNextStart) {
    test::JobFixture j;
    j.AddJob();
    const std::string home = j.Inst().Home(), database = j.Inst().DefaultPath() + "job.db";
    test::WriteFile(home + "unread/in.xml", "an insurer's message");
    CutOffRun(home, database, "SHOPPC", true);
    auto fresh = db::Connection::OpenSqlite(database);
    {
        SystemCalls calls = RealSystemCalls();
        // Only listings of the intents folder, recognised by the trailing ".publish/", fail with
        // EIO; every other opendir goes to the real call.
        calls.opendir = [](const char* path) -> DIR* {
            if (!std::string_view(path).ends_with(".publish/")) return RealSystemCalls().opendir(path);
            errno = EIO;
            return nullptr;
        };
        SystemCallsOverride seam(calls);
        try {
            Recover(home, "SHOPPC", *fresh);
            ADD_FAILURE() << "an unlisted intents folder was taken as empty";
        } catch (const FileError& e) {
            EXPECT_EQ(e.Error(), EIO);
            EXPECT_EQ(e.Number(), failure::kFileIo);
        }
    }
    // After the thrown error, the intent and the unmoved message are both still there, so a second
    // Recover with the real calls can settle the change.
    EXPECT_EQ(Names(home + ".publish").size(), 1u);
    EXPECT_FALSE(fs::exists(home + "read/12345_003.xml"));
    EXPECT_EQ(Recover(home, "SHOPPC", *fresh).size(), 1u);
    EXPECT_EQ(test::ReadFile(home + "read/12345_003.xml"), "an insurer's message");
}

// A change whose Publication object is still alive in this process is not recovered. Its hidden
// staged file keeps its content, and a later Abandon removes both the file and its intent.
TEST(Recover, LeavesAChangeThatIsStillGoingOn) {
    test::JobFixture j;
    j.AddJob();
    const std::string home = j.Inst().Home();
    Publication running(home, "SHOPPC");
    const std::string hidden = running.Stage(home + "sent/12345_003.xml");
    test::WriteFile(hidden, "being written");
    EXPECT_TRUE(Recover(home, "SHOPPC", j.Conn()).empty());
    EXPECT_EQ(test::ReadFile(hidden), "being written");
    running.Abandon();
    EXPECT_TRUE(Names(home + "sent").empty());
    EXPECT_TRUE(Names(home + ".publish").empty());
}

// Stage refuses a name that already exists, and NameTaken reports the path. A name taken after
// staging is caught at Prepare. RenameNoReplace returns false rather than overwrite.
TEST(Publication, NeverReplacesAFileAndTellsWhichOne) {
    test::TempDir dir;
    const std::string home = dir.Folder();
    fs::create_directories(home + "unsent");
    test::WriteFile(home + "unsent/R77_1_001.zip", "waiting");
    Publication p(home, "SHOPPC");
    try {
        p.Stage(home + "unsent/R77_1_001.zip");
        ADD_FAILURE() << "a taken name was staged";
    } catch (const NameTaken& taken) {
        EXPECT_EQ(taken.Path(), home + "unsent/R77_1_001.zip");
    }
    const std::string other = p.Stage(home + "unsent/R77_1_002.zip");
    test::WriteFile(other, "new");
    test::WriteFile(home + "unsent/R77_1_002.zip", "another workstation's, meanwhile");
    // Even with an empty witness, Prepare checks each staged target and throws, because
    // R77_1_002.zip now exists.
    EXPECT_THROW(p.Prepare({}), NameTaken);
    EXPECT_FALSE(RenameNoReplace(other, home + "unsent/R77_1_001.zip"));
    EXPECT_EQ(test::ReadFile(home + "unsent/R77_1_001.zip"), "waiting");
}

}  // namespace
}  // namespace doz::mailbox
