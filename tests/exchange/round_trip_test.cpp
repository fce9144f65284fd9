// Whole rounds with an insurer over a real SFTP server: the shop sends through its send
// menu, the transfer agent carries the package up, the insurer peer answers, the agent
// carries the answer down into unread/, and the shop loads it, on each engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "insurer/peer.h"
#include "menu/send_menu.h"
#include "qml_in/dispatch.h"
#include "support/job_fixture.h"
#include "support/sftp_server.h"
#include "support/test_database.h"
#include "support/temp_dir.h"
#include "transfer/agent.h"
#include "transfer/sftp_exchange.h"

namespace doz {
namespace {

namespace fs = std::filesystem;
using menu::SendChoice;

// Lists the names in a folder, skipping hidden dot-names, sorted so they can be compared with an
// exact vector.
std::vector<std::string> Files(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string()[0] != '.') names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Parameterised by engine name; the instantiation names each test after its engine.
class RoundTrip : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        DOZ_SFTP_SERVER_OR_SKIP(sftp_);
        // Each test has folders of its own on the one server, so tests may run side by side.
        const std::string own = "round-" + std::to_string(::getpid()) + "-" + std::to_string(++count_);
        // This is the server's folder on local disk, while `sftp_` names the same folders relative
        // to the server's exchange root.
        exchangeRoot_ = *test::SftpServerFolder() + "/exchange/" + own;
        for (const char* f : {"/outbox", "/inbox"}) fs::create_directories(exchangeRoot_ + f);
        sftp_.outbox = own + "/outbox";
        sftp_.inbox = own + "/inbox";
        j_ = std::make_unique<test::JobFixture>(GetParam());
        // The peer works on the same outbox and inbox as the shop's agent.
        peerOptions_.outbox = sftp_.outbox;
        peerOptions_.inbox = sftp_.inbox;
        peerOptions_.dtdFolder = insurer::WriteOwnDtds(peerState_.Folder() + "DTD");
    }
    void TearDown() override {
        // `exchangeRoot_` stays empty when `SetUp` skipped before setting it, so nothing is
        // removed then.
        if (!exchangeRoot_.empty()) fs::remove_all(exchangeRoot_);
    }

    // A part, a repair, a remove-and-replace, as an insurer trades them.
    void AddJob(const test::Row& quote1 = {}) {
        // Three items, one per category an insurer trades, all marked to send.
        j_->AddJob(quote1);
        j_->AddItem({{"itemid", 1}, {"seq_no", 1}, {"ItemNo", "780"}, {"category", "PRT"}, {"script", "Bumper"},
                     {"partno", "52119"}, {"qty", 1}, {"rrhour", 300.0}, {"tosend", "A"}});
        j_->AddItem({{"itemid", 2}, {"seq_no", 2}, {"ItemNo", "137"}, {"category", "RA"}, {"script", "Repair guard"},
                     {"rahour", 2.0}, {"rr_rate2", 84.0}, {"tosend", "A"}});
        j_->AddItem({{"itemid", 3}, {"seq_no", 3}, {"ItemNo", "138"}, {"category", "R&R"}, {"script", "R&R lamp"},
                     {"rrhour", 1.5}, {"rr_rate2", 82.0}, {"tosend", "A"}});
        // Rows given their ids by hand: the engine's own numbering goes on past them.
        j_->Conn().AdvanceIdentity("quote2", "itemid");
    }

    // The answer is queued before the menu opens, so the prompt the send raises has a reply; on
    // failure, the user's transcript is printed.
    void Send(SendChoice choice, const char* answer) {
        j_->User().AddAnswer(answer);
        menu::SendMenu m(j_->Open());
        m.Load();
        m.OptionClick(choice);
        m.OK();
        ASSERT_EQ(m.LastOutcome(), menu::Outcome::Sent) << j_->User().TranscriptText();
    }

    // One pass of the agent on the shop's mailbox over the server.
    transfer::PassSummary Carry() {
        transfer::AgentSettings settings;
        settings.home = j_->Inst().Home();
        settings.exchange = sftp_;
        transfer::PassObserver quiet;
        transfer::PassSummary summary = transfer::Agent(settings).Pass(quiet);
        EXPECT_EQ(summary.ExitStatus(), 0) << summary.Text();
        return summary;
    }

    // A fresh exchange and `PeerState` over the same folder on each call, so the peer's state
    // persists on disk between passes.
    insurer::PassOutcome Answer(insurer::Policy policy = insurer::Policy::Adjusted) {
        transfer::SftpExchange exchange(sftp_);
        insurer::PeerState state(peerState_.Folder());
        peerOptions_.policy = policy;
        return insurer::Peer(exchange, state, peerOptions_).Pass();
    }

    // Loads one file from `unread/` on its own; the arguments can be overridden so a message can
    // arrive with no open job.
    void Load(const std::string& name, const EcomArguments& arguments = test::JobFixture::DefaultArguments()) {
        ASSERT_EQ(qml_in::LoadMessage(j_->Open(arguments), j_->Inst().Home() + "unread/", name,
                                      qml_in::LoadMode::Alone),
                  qml_in::LoadOutcome::Loaded)
            << name << "\n"
            << j_->User().TranscriptText();
    }

    // Reads one column from `quote1`; the rounds here keep a single job row, except the request
    // test, which queries by claim.
    Value Job(const std::string& column) { return j_->Conn().Scalar("SELECT " + column + " FROM quote1"); }
    std::string Unread() { return j_->Inst().Home() + "unread"; }

    static inline int count_ = 0;
    transfer::ExchangeSettings sftp_;
    std::string exchangeRoot_;
    std::unique_ptr<test::JobFixture> j_;
    test::TempDir peerState_;
    insurer::PeerOptions peerOptions_;
};

TEST_P(RoundTrip, AQuoteAuthorisedWithAdjustmentsComesBackIntoTheJob) {
    AddJob();
    Send(SendChoice::Quote, "R");
    // The agent moves the package out of `unsent/` and up to the outbox under its job and message
    // number.
    EXPECT_EQ(Carry().sent, 1);
    EXPECT_TRUE(Files(j_->Inst().Home() + "unsent").empty());
    EXPECT_EQ(Files(exchangeRoot_ + "/outbox"), std::vector<std::string>{"R77_12345_003.zip"});

    const insurer::PassOutcome answered = Answer();
    ASSERT_EQ(answered.packages.size(), 1u);
    EXPECT_EQ(answered.packages[0].fate, insurer::Fate::Answered) << answered.packages[0].reason;

    EXPECT_EQ(Carry().received, 1);
    // Receiving empties the server's inbox and leaves only the authorisation in `unread/`.
    ASSERT_EQ(Files(Unread()), std::vector<std::string>{"12345_004_authorisation.xml"});
    EXPECT_TRUE(Files(exchangeRoot_ + "/inbox").empty());
    Load("12345_004_authorisation.xml");

    EXPECT_EQ(Job("msgno").AsText(), "004");
    EXPECT_EQ(Job("excess").AsDouble(), 600.0);
    EXPECT_DOUBLE_EQ(Job("Total").AsDouble(), 249.0);
    EXPECT_DOUBLE_EQ(Job("prttotal").AsDouble(), 0.0);
    EXPECT_DOUBLE_EQ(Job("mistotal").AsDouble(), 25.0);
    EXPECT_DOUBLE_EQ(Job("rovi_auth").AsDouble(), 274.0);
    db::Recordset items = j_->Conn().Query("SELECT seq_no, delitem, rahour, category FROM quote2 ORDER BY seq_no");
    // Four rows: the first item comes back deleted, the second with `rahour` cut from 2.0 to 1.5,
    // and a fourth row in the `MIS` category is added.
    ASSERT_EQ(items.RecordCount(), 4);
    EXPECT_TRUE(items["delitem"].AsBool());
    items.MoveNext();
    EXPECT_EQ(items["rahour"].AsDouble(), 1.5);
    items.MoveLast();
    EXPECT_EQ(items["category"].AsText(), "MIS");
    // The adjustment report, shown with its three changed items.
    EXPECT_EQ(j_->GetSession().rsAdjustReport->RecordCount(), 3);
    const auto& shown = j_->User().Transcript();
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](const auto& d) { return d.kind == ui::DialogKind::Report; }))
        << j_->User().TranscriptText();
}

TEST_P(RoundTrip, AnInvoiceIsAnsweredByAPayment) {
    // Only the SQLite engine runs this round.
    if (GetParam() != "sqlite") GTEST_SKIP() << "one engine is enough for this round";
    AddJob({{"invno", "2041"}});
    // The debtor row's amounts add up: 591.0 plus 59.1 GST is 650.1.
    j_->Insert("DEBTOR", {{"invno", "2041/1"}, {"invdate", Value(DateTime{2026, 12, 12, 0, 0, 0})},
                          {"amount", 591.0}, {"gst_amt", 59.1}, {"totalamt", 650.1}});
    Send(SendChoice::Quote, "R");
    Carry();
    Answer(insurer::Policy::AsQuoted);
    Carry();
    Load("12345_004_authorisation.xml");
    Send(SendChoice::TaxInvoice, "13/12/2026");
    Carry();
    ASSERT_EQ(Answer().packages.at(0).fate, insurer::Fate::Answered);
    Carry();
    // The payment for the invoice arrives as message 006, after the authorisation's 004.
    ASSERT_EQ(Files(Unread()), std::vector<std::string>{"12345_006_payment.xml"});
    Load("12345_006_payment.xml");
    EXPECT_EQ(Job("msgno").AsText(), "006");
    // The payment is noted in the job's remarks along with its message number.
    EXPECT_NE(j_->Conn().Scalar("SELECT remarks FROM quote3").AsText().find("Payment Authorised:006)"),
              std::string::npos);
}

TEST_P(RoundTrip, ARequestForQuoteBecomesANewJob) {
    if (GetParam() != "sqlite") GTEST_SKIP() << "one engine is enough for this round";
    {
        transfer::SftpExchange exchange(sftp_);
        insurer::PeerState state(peerState_.Folder());
        insurer::RequestFields fields;
        fields.claim = "CLM-2026-900";
        fields.rego = "NEW900";
        insurer::Peer(exchange, state, peerOptions_).Request(fields);
    }
    EXPECT_EQ(Carry().received, 1);
    const std::vector<std::string> arrived = Files(Unread());
    ASSERT_EQ(arrived.size(), 1u);
    EcomArguments noJob = test::JobFixture::DefaultArguments();
    // An empty quote number means there is no open job, so the load must create a new one.
    noJob.quoteNo = "";
    Load(arrived[0], noJob);
    db::Recordset job = j_->Conn().Query("SELECT rego, msgno FROM quote1 WHERE claim = ?", {"CLM-2026-900"});
    ASSERT_EQ(job.RecordCount(), 1);
    EXPECT_EQ(job["rego"].AsText(), "NEW900");
    // A job created from a request starts at message number 000.
    EXPECT_EQ(job["msgno"].AsText(), "000");
}

INSTANTIATE_TEST_SUITE_P(Engines, RoundTrip, ::testing::ValuesIn(test::TestEngines()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace doz
