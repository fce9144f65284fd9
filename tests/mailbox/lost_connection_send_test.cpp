// The job database's server goes away while a send waits at its question: the quote
// that follows would lack what it could not read, so nothing goes out.
#include <gtest/gtest.h>

#include <filesystem>

#include "menu/send_menu.h"
#include "support/job_fixture.h"
#include "support/test_database.h"

namespace doz {
namespace {

namespace fs = std::filesystem;

// Answers where the car is, after ending its own workstation's connection: the checks
// have passed, the quote is still to be written.
class ServerGoneUi : public ui::ScriptedUi {
public:
    std::function<void()> atQuestion;

protected:
    std::optional<std::string> NextAnswer(const ui::Question& q) override {
        if (q.dialog.title == "Vehicle Location") {
            atQuestion();
            return "R";
        }
        return ScriptedUi::NextAnswer(q);
    }
};

TEST(LostConnection, DuringASendPublishesNothing) {
    const auto engines = test::TestEngines();
    if (std::find(engines.begin(), engines.end(), "postgresql") == engines.end())
        GTEST_SKIP() << "needs the PostgreSQL test server";
    test::JobFixture j("postgresql");
    j.Insert("Vendor", {{"vendor_id", 7}, {"vendor_abn", "51 824 753 556"}});
    j.AddJob({{"vlocation", ""}});
    j.AddItem({{"seq_no", 1}, {"category", "MIS"}, {"script", "Sublet wheel alignment"}, {"unitcost", 220.0},
               {"Vendor", 7}, {"tosend", "A"}});
    j.Open();
    ServerGoneUi user;
    Session& s = j.OpenAnother(user);
    const Value pid = s.module.Db().GetConnection()->Scalar("SELECT pg_backend_pid()");
    user.atQuestion = [&] { j.Conn().Scalar("SELECT pg_terminate_backend(?, 60000)", {pid}); };
    const std::string before = test::JobRows(j.Conn());

    menu::SendMenu m(s);
    m.Load();
    m.OptionClick(menu::SendChoice::Quote);
    m.OK();

    EXPECT_NE(m.LastOutcome(), menu::Outcome::Sent) << user.TranscriptText();
    EXPECT_EQ(test::JobRows(j.Conn()), before);
    for (const char* folder : {"sent", "unsent"})
        EXPECT_TRUE(fs::is_empty(j.Inst().Home() + folder)) << folder;
    for (const ui::Dialog& d : user.Transcript())
        EXPECT_NE(d.text, "File created and ready to be sent via transfer agent");
    // The sublet's supplier could not be read: the quote is not sent without it.
    EXPECT_NE(j.Inst().LogText().find("orbEcom.modQuote.WriteMisc"), std::string::npos) << j.Inst().LogText();
    EXPECT_NE(j.Inst().LogText().find("The connection to the job database was lost"), std::string::npos);
    EXPECT_EQ(user.Transcript().back().text.rfind("This message was not sent: it could not be written completely", 0),
              0u)
        << user.TranscriptText();
}

}  // namespace
}  // namespace doz
