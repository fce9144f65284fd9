/*
 * Tests DataComponent on test databases: ItemTotals, which returns one row per subquote with
 * category totals and the job's overrides, and ClaimJob, which takes a job by writing a lock file
 * under a locks folder. The item fixture mixes counted items with ones that must count as nothing,
 * so the expected totals show which rows are summed. The claim tests cover a claim held against
 * another computer and the same one, a claim moved and released, a failed write through the system
 * call seam, taking over a lock whose process has ended, and quote numbers that cannot be file
 * names.
 */
#include "host/data_component.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "core/failure.h"
#include "core/file_system.h"
#include "support/job_fixture.h"
#include "support/temp_dir.h"

namespace doz::host {
namespace {

// One expected recordset row, its fields named as the columns they are compared with.
struct Expected {
    std::string subquote;
    double laboverride, rrover, raover, ptover, prttotal, mistotal, rrtotal, ratotal, pttotal;
};

void ExpectRows(db::Recordset& rs, const std::vector<Expected>& rows) {
    // A wrong row count stops the test before any row is read; rows are then compared in recordset
    // order.
    ASSERT_EQ(rs.RecordCount(), static_cast<long>(rows.size()));
    rs.MoveFirst();
    for (const Expected& e : rows) {
        SCOPED_TRACE("subquote " + e.subquote);
        EXPECT_EQ(rs["subquote"].AsText(), e.subquote);
        const std::pair<const char*, double> columns[] = {
            {"laboverride", e.laboverride}, {"rrover", e.rrover},     {"raover", e.raover},
            {"ptover", e.ptover},           {"prttotal", e.prttotal}, {"mistotal", e.mistotal},
            {"rrtotal", e.rrtotal},         {"ratotal", e.ratotal},   {"pttotal", e.pttotal}};
        for (const auto& [name, value] : columns) EXPECT_NEAR(rs[name].AsDouble(), value, 1e-9) << name;
        rs.MoveNext();
    }
}

class ItemTotalsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Only the R&R override is set, and it shows up as rrover 150 in the subquote 0 row.
        job_.AddJob({{"override", 0.0}, {"rr_override", 150.0}, {"ra_override", 0.0}, {"paint_override", 0.0}});
        const test::Row items[] = {
            {{"itemid", 1}, {"seq_no", 1}, {"category", "PRT"}, {"rrhour", 12.345}, {"qty", 2}},
            {{"itemid", 2}, {"seq_no", 2}, {"category", "R&R"}, {"rr_rate2", 65.0}, {"rrhour", 1.25}},
            {{"itemid", 3}, {"seq_no", 3}, {"category", "RA"}, {"rr_rate2", 84.0}, {"rahour", 0.5}},
            {{"itemid", 4}, {"seq_no", 4}, {"category", "PAINT"}, {"rr_rate2", 92.0}, {"pthour", 2.0}},
            {{"itemid", 5}, {"seq_no", 5}, {"category", "OPG"}, {"opg_rate", 1.0}, {"pthour", 0.005}},
            {{"itemid", 6}, {"seq_no", 6}, {"category", "MIS"}, {"unitcost", 10.004}},
            // Counted as nothing: reported on, deleted, replaced (by 10), not an item.
            {{"itemid", 7}, {"seq_no", 7}, {"category", "PRT"}, {"rrhour", 50.0}, {"qty", 1}, {"report_on", true}},
            {{"itemid", 8}, {"seq_no", 8}, {"category", "PRT"}, {"rrhour", 60.0}, {"qty", 1}, {"delitem", true}},
            {{"itemid", 9}, {"seq_no", 9}, {"category", "PRT"}, {"rrhour", 70.0}, {"qty", 1}},
            {{"itemid", 10}, {"seq_no", 10}, {"category", "PRT"}, {"rrhour", 30.0}, {"qty", 1}, {"deleteditem", 9}},
            {{"itemid", 11}, {"seq_no", 0}, {"category", "PRT"}, {"rrhour", 80.0}, {"qty", 1}},
            // A pending addition is part of the job as it stands.
            {{"itemid", 12}, {"seq_no", 12}, {"category", "PRT"}, {"rrhour", 5.0}, {"qty", 1}, {"tosend", "A"}},
            {{"itemid", 13},
             {"seq_no", 13},
             {"subquote", "1"},
             {"category", "R&R"},
             {"rr_rate2", 80.0},
             {"rrhour", 1.0}},
            {{"itemid", 14}, {"seq_no", 14}, {"subquote", "A"}, {"category", "MIS"}, {"unitcost", 7.0}},
        };
        for (const test::Row& item : items) job_.AddItem(item);
    }

    // A fresh component on each call, reading the fixture job's database as computer SHOPPC.
    DataComponent Component() { return DataComponent(job_.Inst().MakeModule().Db(), dir_.Folder(), "SHOPPC"); }

    test::JobFixture job_;
    test::TempDir dir_;
};

TEST_F(ItemTotalsTest, OneRowPerSubQuoteWithTheJobsCategoryTotalsAndItsOverrides) {
    // Worked numbers for subquote 0: prttotal is 12.345 × 2 = 24.69 plus item 10's 30 and pending
    // item 12's 5; rrtotal 65 × 1.25 = 81.25; ratotal 84 × 0.5 = 42; pttotal is expected as 184.01
    // where 92 × 2 + 1 × 0.005 is 184.005. Items 7 to 9 and 11 add nothing, and item 14's subquote
    // "A" lies outside "0" to "9", so no row appears for it.
    db::Recordset all = Component().ItemTotals("12345", "0", "9", 0);
    ExpectRows(all,
               {{"0", 0, 150, 0, 0, 24.69 + 30 + 5, 10.004, 81.25, 42, 184.01}, {"1", 0, 0, 0, 0, 0, 0, 80, 0, 0}});

    db::Recordset one = Component().ItemTotals("12345", "1", "1", 0);
    ExpectRows(one, {{"1", 0, 0, 0, 0, 0, 0, 80, 0, 0}});

    // An unknown job still gives a recordset with the full set of columns, just no rows.
    db::Recordset none = Component().ItemTotals("99999", "0", "9", 0);
    EXPECT_EQ(none.RecordCount(), 0);
    EXPECT_TRUE(none.HasField("pttotal"));
}

TEST_F(ItemTotalsTest, CountedItemWithoutAPriceIsAFailure) {
    // An item with a null price is counted like item 1, so the totals cannot be worked out; the
    // Failure carries number 94.
    job_.AddItem({{"itemid", 15}, {"seq_no", 15}, {"category", "PRT"}, {"rrhour", Value()}, {"qty", 1}});
    try {
        Component().ItemTotals("12345", "0", "9", 0);
        ADD_FAILURE() << "no failure";
    } catch (const Failure& f) {
        EXPECT_EQ(f.Number(), 94);
    }
    // The last argument set to 1 also throws.
    EXPECT_THROW(Component().ItemTotals("12345", "0", "9", 1), Failure);
}

// ---- Claims ------------------------------------------------------------------------------

class ClaimTest : public ::testing::Test {
protected:
    DataComponent Workstation(const std::string& computer) {
        // Each workstation keeps its locks in the same folder under the temporary one and differs
        // only in its computer name.
        return DataComponent(inst_.MakeModule().Db(), dir_.Folder() + "locks/", computer);
    }
    std::string LockFile(const std::string& job) const { return dir_.Folder() + "locks/job_" + job + ".lock"; }
    void WriteLock(const std::string& job, const std::string& host, long pid) {
        std::filesystem::create_directories(dir_.Path() / "locks");
        // A lock in the format ClaimJob writes: host, pid and user lines.
        test::WriteFile(LockFile(job), "host=" + host + "\npid=" + std::to_string(pid) + "\nuser=carol\n");
    }

    test::Installation inst_{{.demoRows = false}};
    test::TempDir dir_;
};

// A process that has ended: its number is free until the system reuses it.
long EndedProcess() {
    // The child exits at once and the parent reaps it, so its pid belongs to no running process
    // until the system hands it out again.
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

TEST_F(ClaimTest, SecondClaimFailsWhileTheFirstIsHeldAndSucceedsAfter) {
    DataComponent shop = Workstation("SHOPPC");
    DataComponent office = Workstation("OFFICEPC");
    {
        JobClaim first = shop.ClaimJob("alice", 1, "12345");
        ASSERT_TRUE(first.Held());
        EXPECT_EQ(test::ReadFile(LockFile("12345")), "host=SHOPPC\npid=" + std::to_string(getpid()) + "\nuser=alice\n");
        // A second claim is refused from another computer and also from the same computer and
        // user.
        EXPECT_FALSE(office.ClaimJob("bob", 1, "12345").Held());
        EXPECT_FALSE(shop.ClaimJob("alice", 1, "12345").Held());
        EXPECT_TRUE(office.ClaimJob("bob", 1, "12346").Held());

        // A claim moved to its new owner is still held, and let go once.
        JobClaim moved = std::move(first);
        // The moved-from claim reports not held, while the lock stays because moved still holds
        // it.
        EXPECT_FALSE(first.Held());
        EXPECT_FALSE(office.ClaimJob("bob", 1, "12345").Held());
    }
    // Leaving the scope released the claim once and deleted its lock.
    EXPECT_FALSE(std::filesystem::exists(LockFile("12345")));
    JobClaim again = office.ClaimJob("bob", 1, "12345");
    EXPECT_TRUE(again.Held());
    again.Release();
    EXPECT_FALSE(std::filesystem::exists(LockFile("12345")));
}

TEST_F(ClaimTest, AClaimThatCannotBeWrittenWholeIsAFailureAndLeavesNoClaim) {
    {
        SystemCalls calls = RealSystemCalls();
        // Every write fails as if the disk were full, so the lock cannot be written whole.
        calls.write = [](int, const void*, size_t) -> ssize_t {
            errno = ENOSPC;
            return -1;
        };
        SystemCallsOverride seam(calls);
        try {
            Workstation("SHOPPC").ClaimJob("alice", 1, "12345");
            ADD_FAILURE() << "an empty claim was taken";
        } catch (const FileError& e) {
            EXPECT_EQ(e.Error(), ENOSPC);
            EXPECT_EQ(e.Number(), failure::kFileIo);
        }
    }
    // Nothing is left behind, and a later claim from another computer succeeds.
    EXPECT_FALSE(std::filesystem::exists(LockFile("12345")));
    EXPECT_TRUE(Workstation("OFFICEPC").ClaimJob("bob", 1, "12345").Held());
}

TEST_F(ClaimTest, OnlyAClaimOfAnEndedProcessOfThisComputerIsTakenOver) {
    const long ended = EndedProcess();
    struct Case {
        std::string host;
        long pid;
        bool takenOver;
    };
    const Case cases[] = {
        {"SHOPPC", ended, true},
        {"shoppc", ended, true},                         // computer names ignore case
        {"OFFICEPC", ended, false},                      // another computer's processes cannot be seen
        {"SHOPPC", static_cast<long>(getpid()), false},  // still running
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host + " " + std::to_string(c.pid));
        // Each case begins from a lock written by hand; a takeover is seen as the lock now naming
        // the new user.
        WriteLock("12345", c.host, c.pid);
        JobClaim claim = Workstation("SHOPPC").ClaimJob("alice", 1, "12345");
        EXPECT_EQ(claim.Held(), c.takenOver);
        EXPECT_EQ(test::ReadFile(LockFile("12345")).find("user=alice") != std::string::npos, c.takenOver);
        claim.Release();
        // The lock is deleted even after a refusal, so the next case starts from its own.
        std::filesystem::remove(LockFile("12345"));
    }

    // A taker that ended half way left its guard: the next taker still gets the job.
    WriteLock("12345", "SHOPPC", ended);
    // A leftover guard of an ended taker neither blocks the claim nor survives it.
    test::WriteFile(LockFile("12345") + ".takeover", "host=SHOPPC\npid=" + std::to_string(ended) + "\nuser=dave\n");
    EXPECT_TRUE(Workstation("SHOPPC").ClaimJob("alice", 1, "12345").Held());
    EXPECT_FALSE(std::filesystem::exists(LockFile("12345") + ".takeover"));
}

TEST_F(ClaimTest, QuoteNumberThatCannotNameAFileIsRefused) {
    // A path separator, a parent step or an empty number is refused, as is a second argument of 2
    // below.
    for (const char* job : {"../12345", "12/345", ""})
        EXPECT_THROW(Workstation("SHOPPC").ClaimJob("a", 1, job), Failure);
    EXPECT_THROW(Workstation("SHOPPC").ClaimJob("a", 2, "12345"), Failure);
}

TEST(DataComponent, SessionKeepsClaimsInTheHomesLocksFolder) {
    test::JobFixture job;
    job.AddJob();
    Session& s = job.Open();
    DataComponent component(s);
    // Built from a session, the component puts its locks under the home's locks folder, and its
    // ItemTotals gives one row for a job with no items added.
    JobClaim claim = component.ClaimJob("alice", 1, "12345");
    ASSERT_TRUE(claim.Held());
    EXPECT_TRUE(std::filesystem::exists(job.Inst().Home() + "locks/job_12345.lock"));
    EXPECT_EQ(component.ItemTotals("12345", "0", "9", 0).RecordCount(), 1);
}

}  // namespace
}  // namespace doz::host
