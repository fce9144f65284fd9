// The desktop host's list of jobs, on the demo job database.
#include <gtest/gtest.h>

#include <algorithm>

#include "host/job_list.h"
#include "support/test_database.h"

namespace doz::host {
namespace {

// Run once for each engine TestEngines names, the engine given to TestDatabase.
class JobListTest : public ::testing::TestWithParam<std::string> {};

TEST_P(JobListTest, EveryJobWithItsOwnerAndInsurerAndASearch) {
    test::TestDatabase db(GetParam());
    db.LoadSchema();
    db.LoadDemoData();
    const std::vector<JobSummary> all = ListJobs(db.Conn());
    ASSERT_EQ(static_cast<long long>(all.size()), db.Conn().Scalar("SELECT COUNT(*) FROM quote1").AsInteger());
    // Quote numbers must fall strictly from one row to the next.
    for (std::size_t i = 1; i < all.size(); ++i) EXPECT_GT(all[i - 1].quoteNo, all[i].quoteNo);  // newest first
    const auto job = std::find_if(all.begin(), all.end(), [](const JobSummary& j) { return j.quoteNo == "10051"; });
    ASSERT_NE(job, all.end());
    EXPECT_EQ(job->rego, "DFT27K");
    EXPECT_EQ(job->insurer, "Coastal Mutual Insurance Ltd");
    EXPECT_FALSE(job->owner.empty());

    // Any column, ignoring case; an apostrophe is only text.
    for (const std::string& search : {std::string("dft27k"), job->owner, std::string("CMI-2025-448812")}) {
        const auto found = ListJobs(db.Conn(), search);
        ASSERT_FALSE(found.empty()) << search;
        EXPECT_TRUE(std::any_of(found.begin(), found.end(), [](const JobSummary& j) { return j.quoteNo == "10051"; }))
            << search;
    }
    // A search holding quote characters is matched as plain text: one with an apostrophe still
    // finds a job, and one with a quote and a comment marker finds nothing.
    EXPECT_FALSE(ListJobs(db.Conn(), "O'Brien").empty());
    EXPECT_TRUE(ListJobs(db.Conn(), "no such job'--").empty());
}

INSTANTIATE_TEST_SUITE_P(Engines, JobListTest, ::testing::ValuesIn(test::TestEngines()));

}  // namespace
}  // namespace doz::host
