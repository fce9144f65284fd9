// Two workstations on one job database and one shared mailbox, doing the same thing
// at the same moment: one of them does it, once, and the other is told so plainly
// and leaves nothing behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <filesystem>
#include <thread>

#include "menu/send_menu.h"
#include "qml_in/dispatch.h"
#include "support/job_fixture.h"
#include "support/qml_messages.h"
#include "support/test_database.h"

namespace doz {
namespace {

namespace fs = std::filesystem;
using test::JobFixture;

// Each race is repeated this many times so that different thread interleavings get a chance to
// occur.
constexpr int kTrials = 20;

// A clerk who answers the variation question only once the other clerk has reached it
// too: both sends have read the job by then, and neither has recorded anything.
class MeetingUi : public ui::ScriptedUi {
public:
    // Both clerks hold the same barrier, which is built for exactly two participants; either
    // clerk's variation answer waits until the other clerk reaches that question too.
    explicit MeetingUi(std::barrier<>& meeting) : meeting_(meeting) {}

protected:
    std::optional<std::string> NextAnswer(const ui::Question& q) override {
        // Only the variation question waits; every other question is answered from the script.
        if (q.dialog.text.starts_with("AUTHORISATION FOR LAST QUOTE")) {
            meeting_.arrive_and_wait();
            return "Yes";
        }
        return ScriptedUi::NextAnswer(q);
    }

private:
    std::barrier<>& meeting_;
};

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Removes every entry, hidden ones included, so each trial starts with empty folders.
void Empty(const std::string& folder) {
    for (const auto& e : fs::directory_iterator(folder)) fs::remove_all(e.path());
}

class TwoWorkstations : public ::testing::TestWithParam<std::string> {
protected:
    // Each engine from TestEngines gets its own fixture, holding one job already sent once (qsent
    // Q) and one repair item.
    TwoWorkstations() : j(GetParam()) {
        j.AddJob({{"vlocation", "R"}, {"qsent", "Q"}});
        j.AddItem({{"itemid", 1}, {"seq_no", 1}, {"category", "RA"}, {"script", "Repair"}, {"rahour", 1.0}});
        j.Open();  // the installation's own module, which the workstations' modules follow
    }
    std::string Home() { return j.Inst().Home(); }
    JobFixture j;
};

TEST_P(TwoWorkstations, SendingOneJobAtOnceSendsItOnce) {
    std::barrier<> meeting(2);
    MeetingUi users[2] = {MeetingUi(meeting), MeetingUi(meeting)};
    // Both sessions share the fixture's database and home folder but run as different
    // workstations.
    Session* sessions[2] = {&j.OpenAnother(users[0], JobFixture::DefaultArguments(), "FRONTDESK"),
                            &j.OpenAnother(users[1], JobFixture::DefaultArguments(), "WORKSHOP")};
    const std::string changed =
        "This message was not sent: job 12345 was changed from another workstation meanwhile (a message was sent or "
        "loaded there). Nothing was recorded; open the job again to see its last message.";
    for (int trial = 0; trial < kTrials; ++trial) {
        SCOPED_TRACE(trial);
        // Each trial resets msgno to 002 and the remarks, so both sends work out message 003 and
        // the same file names.
        j.Conn().Execute("UPDATE quote1 SET msgno = '002', qsent = 'Q', sent_image = ''");
        j.Conn().Execute("UPDATE quote3 SET remarks = 'Towed in'");
        Empty(Home() + "sent");
        Empty(Home() + "unsent");
        // The transcript lengths before the trial mark where this trial's dialogs begin.
        std::size_t seen[2] = {users[0].Transcript().size(), users[1].Transcript().size()};
        menu::Outcome outcomes[2];
        auto send = [&](int w) {
            menu::SendMenu m(*sessions[w]);
            m.Load();
            m.OptionClick(menu::SendChoice::Quote);
            m.OK();
            outcomes[w] = m.LastOutcome();
        };
        // Both threads meet at the barrier after reading the job, so both try to record 003 for
        // the same job.
        std::thread a(send, 0), b(send, 1);
        a.join();
        b.join();

        // The side that did not report Sent is the loser; if neither sent, the assertion on the
        // winner fails.
        const int winner = outcomes[0] == menu::Outcome::Sent ? 0 : 1, loser = 1 - winner;
        ASSERT_EQ(outcomes[winner], menu::Outcome::Sent);
        EXPECT_EQ(outcomes[loser], menu::Outcome::Stopped);
        // One package, the winner's, and its message; nothing of the loser's, hidden or not.
        EXPECT_EQ(Names(Home() + "unsent"), std::vector<std::string>{"R77_12345_003.zip"});
        EXPECT_EQ(Names(Home() + "sent"), std::vector<std::string>{"12345_003.xml"});
        EXPECT_TRUE(Names(Home() + ".publish").empty());
        // The database shows exactly one send: msgno 003 and a single remark appended.
        EXPECT_EQ(j.Conn().Scalar("SELECT msgno FROM quote1").AsText(), "003");
        EXPECT_EQ(j.Conn().Scalar("SELECT remarks FROM quote3").AsText(), "Towed in  (13/12/26 Quoted:003)");
        const auto& told = users[loser].Transcript();
        ASSERT_GT(told.size(), seen[loser]);
        EXPECT_EQ(told.back().text, changed);
        // None of the loser's dialogs from this trial says the file was created.
        for (std::size_t i = seen[loser]; i < told.size(); ++i)
            EXPECT_NE(told[i].text, "File created and ready to be sent via transfer agent");
        EXPECT_EQ(users[winner].Transcript().back().text, "File created and ready to be sent via transfer agent");
    }
    // Losing the race is a handled outcome, not an error, so no entry reaches the error log in any
    // trial.
    EXPECT_EQ(j.Inst().LogText(), "");
}

TEST_P(TwoWorkstations, LoadingOneFileAtOnceLoadsItOnce) {
    ui::ScriptedUi users[2];
    Session* sessions[2] = {&j.OpenAnother(users[0], JobFixture::DefaultArguments(), "FRONTDESK"),
                            &j.OpenAnother(users[1], JobFixture::DefaultArguments(), "WORKSHOP")};
    const std::string unread = Home() + "unread/";
    for (int trial = 0; trial < kTrials; ++trial) {
        SCOPED_TRACE(trial);
        j.Conn().Execute("UPDATE quote1 SET msgno = '002'");
        j.Conn().Execute("UPDATE quote3 SET remarks = ''");
        Empty(Home() + "read");
        // The same unread file is rewritten each trial, carrying a payment authorised message
        // numbered 3 for job 12345.
        test::WriteFile(unread + "in.xml",
                        test::InsurerMessage("QML_PaymentAuthorised", "12345", "3",
                                             "<PaymentDate>20261211</PaymentDate><PaymentAmount>2468.10</PaymentAmount>"));
        std::size_t seen[2] = {users[0].Transcript().size(), users[1].Transcript().size()};
        qml_in::LoadOutcome outcomes[2];
        // A fresh barrier each trial releases both loads together so that they overlap.
        std::barrier<> together(2);
        auto load = [&](int w) {
            together.arrive_and_wait();
            outcomes[w] = qml_in::LoadMessage(*sessions[w], unread, "in.xml", qml_in::LoadMode::Alone);
        };
        std::thread a(load, 0), b(load, 1);
        a.join();
        b.join();

        const int winner = outcomes[0] == qml_in::LoadOutcome::Loaded ? 0 : 1, loser = 1 - winner;
        ASSERT_EQ(outcomes[winner], qml_in::LoadOutcome::Loaded);
        // The loser is refused and gets exactly one dialog, which says the job changed from
        // another workstation.
        EXPECT_EQ(outcomes[loser], qml_in::LoadOutcome::Refused);
        EXPECT_EQ(Names(Home() + "read"), std::vector<std::string>{"12345_003.xml"});
        EXPECT_TRUE(Names(unread).empty());
        // The remarks hold a single payment remark, so the message was loaded once.
        EXPECT_EQ(j.Conn().Scalar("SELECT remarks FROM quote3").AsText(), "(10/12/2026 Payment Authorised:003)");
        const auto& told = users[loser].Transcript();
        ASSERT_EQ(told.size(), seen[loser] + 1);
        EXPECT_NE(told.back().text.find("from another workstation meanwhile"), std::string::npos) << told.back().text;
    }
    EXPECT_EQ(j.Inst().LogText(), "");
}

// The suite runs once for each engine that TestEngines reports.
INSTANTIATE_TEST_SUITE_P(Engines, TwoWorkstations, ::testing::ValuesIn(test::TestEngines()));

}  // namespace
}  // namespace doz
