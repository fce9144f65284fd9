// The whole round with an insurer: the shop sends through its real send path, the
// package travels through a folder exchange, the insurer answers, and the shop loads
// the answer into its job database.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "insurer/package.h"
#include "insurer/peer.h"
#include "menu/send_menu.h"
#include "qml_in/dispatch.h"
#include "send/zip_package.h"
#include "support/job_fixture.h"
#include "support/temp_dir.h"
#include "transfer/folder_exchange.h"

namespace doz::insurer {
namespace {

namespace fs = std::filesystem;
using menu::SendChoice;
using menu::SendMenu;
using test::JobFixture;

// Names sorted, so comparisons do not depend on directory order. This throws if the folder is
// missing.
std::vector<std::string> Files(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A shop (job 12345 of insurer R77, last message 002) and an insurer over a folder exchange.
class InsurerTest : public ::testing::Test {
protected:
    // outbox/ and inbox/ are made before any pass, and the DTDs are written under state/. The
    // peer's clock is fixed, so the dates in its answers are known.
    InsurerTest() {
        fs::create_directories(Outbox());
        fs::create_directories(Inbox());
        options.dtdFolder = WriteOwnDtds(exchangeDir.Folder() + "state/DTD");
        options.clock = [] { return DateTime{2026, 12, 13, 15, 0, 0}; };
    }

    // A part, a repair, a remove-and-replace: 300 + 2 h at 84 + 1.5 h at 82 = 591.00.
    void AddJob(const test::Row& quote1 = {}) {
        // The job's quote1 row, with the given fields added to the fixture's defaults.
        j.AddJob(quote1);
        j.AddItem({{"itemid", 1}, {"seq_no", 1}, {"ItemNo", "780"}, {"category", "PRT"}, {"script", "Bumper"},
                   {"partno", "52119"}, {"qty", 1}, {"rrhour", 300.0}, {"tosend", "A"}});
        j.AddItem({{"itemid", 2}, {"seq_no", 2}, {"ItemNo", "137"}, {"category", "RA"}, {"script", "Repair guard"},
                   {"rahour", 2.0}, {"rr_rate2", 84.0}, {"tosend", "A"}});
        j.AddItem({{"itemid", 3}, {"seq_no", 3}, {"ItemNo", "138"}, {"category", "R&R"}, {"script", "R&R lamp"},
                   {"rrhour", 1.5}, {"rr_rate2", 82.0}, {"tosend", "A"}});
    }

    // Sends through the send menu and carries the package to the exchange's outbox.
    std::string Send(SendChoice choice, std::initializer_list<const char*> answers) {
        // The answers are queued before the menu opens; the prompts during OK use them up.
        for (const char* a : answers) j.User().AddAnswer(a);
        // The previous menu is destroyed before a new one opens on the job.
        menu_.reset();
        menu_ = std::make_unique<SendMenu>(j.Open());
        menu_->Load();
        menu_->OptionClick(choice);
        menu_->OK();
        EXPECT_EQ(menu_->LastOutcome(), menu::Outcome::Sent) << j.User().TranscriptText();
        // Exactly one package is expected. The copy and remove move it to the outbox, which leaves
        // unsent/ empty for the next send.
        const std::vector<std::string> unsent = Files(Home() + "unsent");
        EXPECT_EQ(unsent.size(), 1u);
        fs::copy_file(Home() + "unsent/" + unsent.at(0), Outbox() + unsent.at(0));
        fs::remove(Home() + "unsent/" + unsent.at(0));
        return unsent.at(0);
    }

    PassOutcome Pass() {
        // Each call builds a new exchange, state and peer, so each pass acts as a new insurer run
        // that reads its state back from state/.
        transfer::FolderExchange exchange(exchangeDir.Folder());
        PeerState state(StateFolder());
        return Peer(exchange, state, options).Pass();
    }

    // Carries the insurer's answers to the shop's unread/ and loads each, as the browser does.
    void DeliverAndLoad() {
        menu_.reset();
        // mark_ is the transcript's length before this delivery, so Warned looks only at dialogs
        // from these loads.
        mark_ = j.User().Transcript().size();
        for (const std::string& name : Files(Inbox())) {
            fs::copy_file(Inbox() + name, Home() + "unread/" + name);
            fs::remove(Inbox() + name);
            // Each answer is loaded from unread/ with the job opened afresh.
            EXPECT_EQ(qml_in::LoadMessage(j.Open(), Home() + "unread/", name, qml_in::LoadMode::Alone),
                      qml_in::LoadOutcome::Loaded)
                << name << "\n" << j.User().TranscriptText();
        }
    }

    // The fixture holds one job, so the first quote1 row is that job.
    Value Job(const std::string& column) { return j.Conn().Scalar("SELECT " + column + " FROM quote1"); }
    // Whether the loads warned (the totals check does when the insurer's total is not the shop's).
    bool Warned() {
        const auto& t = j.User().Transcript();
        for (std::size_t i = mark_; i < t.size(); ++i)
            if (t[i].title == "WARNING") return true;
        return false;
    }

    std::string Home() { return j.Inst().Home(); }
    std::string Outbox() { return exchangeDir.Folder() + "outbox/"; }
    std::string Inbox() { return exchangeDir.Folder() + "inbox/"; }
    std::string StateFolder() { return exchangeDir.Folder() + "state/"; }

    JobFixture j;
    test::TempDir exchangeDir;
    PeerOptions options;
    std::unique_ptr<SendMenu> menu_;
    std::size_t mark_ = 0;
};

TEST_F(InsurerTest, AdjustedAuthorisationChangesTheJobAsItSays) {
    AddJob();
    // The job's last message is 002, so the quote goes as 003.
    EXPECT_EQ(Send(SendChoice::Quote, {"R"}), "R77_12345_003.zip");

    const PassOutcome pass = Pass();
    ASSERT_EQ(pass.packages.size(), 1u);
    EXPECT_EQ(pass.packages[0].fate, Fate::Answered) << pass.packages[0].reason;
    // The answered package is taken out of the outbox.
    EXPECT_TRUE(pass.AllTaken());
    EXPECT_TRUE(Files(Outbox()).empty());
    ASSERT_EQ(Files(Inbox()), std::vector<std::string>{"12345_004_authorisation.xml"});
    const std::string answer = test::ReadFile(Inbox() + "12345_004_authorisation.xml");
    // The grand total 274.00 is 1.5 h at 84 (126) plus 1.5 h at 82 (123) plus the 25 sundry. This
    // shows the adjustment removed the 300 part and cut the repair from 2 h.
    for (const char* part : {"<MessageNo>4</MessageNo>", "<RepairerID>R77</RepairerID>",
                             "<InsuranceClaimNo>CMI-2026-448812</InsuranceClaimNo>", "<QuoteNo>12345</QuoteNo>",
                             "<GrandTotalExGST>274.00</GrandTotalExGST>"})
        EXPECT_TRUE(Contains(answer, part)) << part << "\n" << answer;

    DeliverAndLoad();
    EXPECT_FALSE(Warned()) << "the insurer's total should be the shop's\n" << j.User().TranscriptText();
    // The answer is filed in read/ under the job and its message number, 004.
    EXPECT_TRUE(fs::exists(Home() + "read/12345_004.xml"));
    EXPECT_EQ(Job("msgno").AsText(), "004");
    EXPECT_EQ(Job("excess").AsDouble(), 600.0);  // the header value changed: 500 + 100
    EXPECT_EQ(Job("rovi_auth").AsDouble(), 274.0);
    // Labour 1.5 h x 84 + 1.5 h x 82, no parts, the sundry.
    EXPECT_DOUBLE_EQ(Job("Total").AsDouble(), 249.0);
    EXPECT_DOUBLE_EQ(Job("prttotal").AsDouble(), 0.0);
    EXPECT_DOUBLE_EQ(Job("mistotal").AsDouble(), 25.0);
    EXPECT_TRUE(Contains(j.Conn().Scalar("SELECT remarks FROM quote3").AsText(), "Authorisation:004)"));

    db::Recordset items = j.Conn().Query("SELECT seq_no, category, delitem, tosend, rahour, unitcost, script "
                                         "FROM quote2 ORDER BY seq_no");
    // Four items: the three sent (the part is kept, only marked deleted) plus the sundry.
    ASSERT_EQ(items.RecordCount(), 4);
    EXPECT_TRUE(items["delitem"].AsBool());  // 1: the part, gone
    EXPECT_EQ(items["tosend"].AsText(), "K");
    items.MoveNext();
    EXPECT_EQ(items["rahour"].AsDouble(), 1.5);  // 2: the repair's hours, changed
    items.MoveNext();
    // Item 3, the R&R, is passed over unchanged.
    items.MoveNext();
    EXPECT_EQ(items["seq_no"].AsInteger(), 4);  // 4: the sundry, added
    EXPECT_EQ(items["category"].AsText(), "MIS");
    EXPECT_EQ(items["unitcost"].AsDouble(), 25.0);
    EXPECT_EQ(items["script"].AsText(), "Disposal of damaged parts");

    // The adjustment report: one row per changed item, the header on each.
    db::Recordset& report = *j.GetSession().rsAdjustReport;
    // Three rows: the unchanged R&R has none.
    ASSERT_EQ(report.RecordCount(), 3);
    report.MoveFirst();
    const struct {
        int seqNo;
        const char* action;
        const char* script;
        const char* column;
        double now;
        const char* oldColumn;  // nullptr: the report shows no previous value
        double before;
    } rows[] = {{1, "D", "Bumper", "Partval", 300.0, nullptr, 0},
                {2, "C", "Repair guard", "Hours", 1.5, "ohours", 2.0},
                {4, "A", "Disposal of damaged parts", "miscval", 25.0, nullptr, 0}};
    // The rows come in seq_no order. Each one repeats the header's excess of 600 and its total of
    // 274.
    for (const auto& row : rows) {
        ASSERT_FALSE(report.Eof());
        EXPECT_EQ(report["Seq_no"].AsInteger(), row.seqNo);
        EXPECT_EQ(report["Action"].AsText(), row.action);
        EXPECT_EQ(report["Script"].AsText(), row.script);
        EXPECT_EQ(report[row.column].AsDouble(), row.now) << row.column;
        if (row.oldColumn) {
            EXPECT_EQ(report[row.oldColumn].AsDouble(), row.before) << row.oldColumn;
        }
        EXPECT_EQ(report["Excess"].AsDouble(), 600.0);
        EXPECT_EQ(report["total_in"].AsDouble(), 274.0);
        report.MoveNext();
    }
}

TEST_F(InsurerTest, AsQuotedAuthorisationThenTheInvoiceIsPaid) {
    AddJob({{"invno", "2041"}});
    // The invoice row is 591 plus 59.1 GST, 650.1, the same 591 as the job's total.
    j.Insert("DEBTOR", {{"invno", "2041/1"}, {"invdate", Value(DateTime{2026, 12, 12, 0, 0, 0})}, {"amount", 591.0},
                        {"gst_amt", 59.1}, {"totalamt", 650.1}});
    // AsQuoted makes the insurer authorise the quote unchanged.
    options.policy = Policy::AsQuoted;
    Send(SendChoice::Quote, {"R"});
    // A snapshot of the items, so that the load can be shown to have changed none.
    const std::string itemsBefore = test::JobRows(j.Conn(), {"SELECT * FROM quote2 ORDER BY itemid"});
    ASSERT_EQ(Pass().packages.at(0).fate, Fate::Answered);
    DeliverAndLoad();
    EXPECT_FALSE(Warned()) << j.User().TranscriptText();
    EXPECT_EQ(test::JobRows(j.Conn(), {"SELECT * FROM quote2 ORDER BY itemid"}), itemsBefore);
    EXPECT_EQ(Job("msgno").AsText(), "004");
    EXPECT_EQ(Job("excess").AsDouble(), 500.0);
    // The authorised amount is the quoted 591.
    EXPECT_EQ(Job("rovi_auth").AsDouble(), 591.0);
    db::Recordset& report = *j.GetSession().rsAdjustReport;
    ASSERT_EQ(report.RecordCount(), 1);  // the header alone, every value as the shop had it
    report.MoveFirst();
    EXPECT_EQ(report["Excess"].AsDouble(), 9999.99);
    EXPECT_EQ(report["Contri"].AsDouble(), 9999.99);
    EXPECT_EQ(report["rr_rate"].AsDouble(), 0.0);
    EXPECT_EQ(report["Authority"].AsText(), "Authorised");

    // The tax invoice, whose header has no claim: the answer takes the job's from its quote.
    EXPECT_EQ(Send(SendChoice::TaxInvoice, {"13/12/2026"}), "R77_12345_005.zip");
    const PassOutcome pass = Pass();
    ASSERT_EQ(pass.packages.at(0).fate, Fate::Answered) << pass.packages.at(0).reason;
    ASSERT_EQ(Files(Inbox()), std::vector<std::string>{"12345_006_payment.xml"});
    const std::string payment = test::ReadFile(Inbox() + "12345_006_payment.xml");
    const std::string invoice = test::ReadFile(Home() + "sent/12345_005.xml");
    // 20 is the length of "<TotalPayableAmount>". The amount runs from there to the next '<'.
    const auto at = invoice.find("<TotalPayableAmount>") + 20;
    const std::string payable = invoice.substr(at, invoice.find('<', at) - at);
    // The payment is 006. It carries the quote's claim, the debtor's invoice number and the day of
    // the peer's fixed clock, and it pays exactly the invoice's payable amount.
    for (const std::string& part : std::vector<std::string>{"<!DOCTYPE QML_PaymentAuthorised SYSTEM \"../DTD/QML_PaymentAuthorised_2.03.dtd\">",
                                   "<MessageNo>6</MessageNo>", "<InsuranceClaimNo>CMI-2026-448812</InsuranceClaimNo>",
                                   "<RepairerTaxInvoiceNo>2041/1</RepairerTaxInvoiceNo>",
                                   "<PaymentDate>20261213</PaymentDate>", "<PaymentAmount>" + payable + "<"})
        EXPECT_TRUE(Contains(payment, part)) << part << "\n" << payment;
    DeliverAndLoad();
    // Loading the payment moves the job's message number on to 006.
    EXPECT_EQ(Job("msgno").AsText(), "006");
    EXPECT_TRUE(Contains(j.Conn().Scalar("SELECT remarks FROM quote3").AsText(), "Payment Authorised:006)"));
}

TEST_F(InsurerTest, ARequestForQuoteLoadsAsANewJob) {
    {
        // The peer's request is put in inbox/ directly. This block ends the peer and its exchange
        // before the shop loads.
        transfer::FolderExchange exchange(exchangeDir.Folder());
        PeerState state(StateFolder());
        RequestFields fields;
        fields.repairer = "R77";
        fields.claim = "CLM 2026/77 & co";
        fields.rego = "XYZ789";
        fields.name = "Mrs Jane Citizen";
        // The file name takes the claim with each space, slash and & turned into '-': "CLM 2026/77
        // & co" becomes CLM-2026-77---co.
        EXPECT_EQ(Peer(exchange, state, options).Request(fields), "request_CLM-2026-77---co.xml");
    }
    EXPECT_TRUE(Files(Inbox()) == std::vector<std::string>{"request_CLM-2026-77---co.xml"});
    EcomArguments noJob = JobFixture::DefaultArguments();
    // An empty quote number opens the session without a current job, so the request loads as a new
    // one.
    noJob.quoteNo = "";
    const long long jobsBefore = j.Conn().Scalar("SELECT COUNT(*) FROM quote1").AsInteger();
    fs::copy_file(Inbox() + "request_CLM-2026-77---co.xml", Home() + "unread/request_CLM-2026-77---co.xml");
    EXPECT_EQ(qml_in::LoadMessage(j.Open(noJob), Home() + "unread/", "request_CLM-2026-77---co.xml",
                                  qml_in::LoadMode::Alone),
              qml_in::LoadOutcome::Loaded)
        << j.User().TranscriptText();
    EXPECT_EQ(j.Conn().Scalar("SELECT COUNT(*) FROM quote1").AsInteger(), jobsBefore + 1);
    db::Recordset job = j.Conn().Query("SELECT rego, msgno, qsent FROM quote1 WHERE claim = ?", {"CLM 2026/77 & co"});
    ASSERT_EQ(job.RecordCount(), 1);
    EXPECT_EQ(job["rego"].AsText(), "XYZ789");
    // The new job starts at message 000 with qsent R.
    EXPECT_EQ(job["msgno"].AsText(), "000");
    EXPECT_EQ(job["qsent"].AsText(), "R");
    // The requested name is split into surname and first name, and the title is dropped.
    EXPECT_EQ(j.Conn().Scalar("SELECT COUNT(*) FROM Customer WHERE name = 'Citizen' AND firstname = 'Jane'").AsInteger(),
              1);
}

TEST_F(InsurerTest, APackageAnsweredTwiceGetsOneAnswer) {
    AddJob();
    const std::string package = Send(SendChoice::Quote, {"R"});
    const std::string bytes = test::ReadFile(Outbox() + package);
    // A dot-prefixed .part file is passed over by the pass and stays in the outbox.
    test::WriteFile(Outbox() + "." + package + ".part", "half a pack");  // still being written
    ASSERT_EQ(Pass().packages.at(0).fate, Fate::Answered);
    const std::string answer = test::ReadFile(Inbox() + "12345_004_authorisation.xml");

    // Delivered again, say after a transfer that was cut before it could remove it: a
    // new pass (a new run, reading its state back) takes it out without a second answer.
    test::WriteFile(Outbox() + package, bytes);
    fs::remove(Inbox() + "12345_004_authorisation.xml");
    const PassOutcome again = Pass();
    ASSERT_EQ(again.packages.size(), 1u);
    // The state read back records the package as answered. It is taken out again, and no second
    // answer is written.
    EXPECT_EQ(again.packages[0].fate, Fate::AlreadyAnswered);
    EXPECT_TRUE(again.AllTaken());
    EXPECT_TRUE(Files(Inbox()).empty());
    EXPECT_EQ(Files(Outbox()), std::vector<std::string>{"." + package + ".part"});
    EXPECT_FALSE(answer.empty());
}

// A zip of these entries, made as the shop makes its packages.
std::string Zip(test::TempDir& dir, const std::vector<std::pair<std::string, std::string>>& entries) {
    // Each entry's text goes to its own file entryN and is zipped under the entry's name. The name
    // may hold a path, which the folder case needs.
    std::vector<send::ZipEntry> files;
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string path = dir.Folder() + "entry" + std::to_string(i);
        test::WriteFile(path, entries[i].second);
        files.push_back({path, entries[i].first});
    }
    std::string messages;
    const std::string zip = dir.Folder() + "made.zip";
    // Removing the earlier case's zip keeps ZipFiles from writing over or adding to it. ZipFiles
    // gives 0 on success and reports problems in messages.
    fs::remove(zip);
    EXPECT_EQ(send::ZipFiles(files, zip, messages), 0) << messages;
    return test::ReadFile(zip);
}

TEST_F(InsurerTest, APackageThatCannotBeAnsweredIsLoggedAndLeft) {
    AddJob();
    Send(SendChoice::Quote, {"R"});
    const std::string quote = test::ReadFile(Home() + "sent/12345_003.xml");
    std::string invalid = quote;
    // An element placed before QuoteStatus, so the DTD refuses the quote.
    invalid.replace(invalid.find("<QuoteStatus>"), 0, "<Bogus/>");
    std::string noNumber = quote;
    // 24 is the length of "<MessageNo>3</MessageNo>", which is replaced by a number in words.
    noNumber.replace(noNumber.find("<MessageNo>3</MessageNo>"), 24, "<MessageNo>three</MessageNo>");
    // The real package is removed, so each case's bytes are the only package in the pass.
    fs::remove(Outbox() + "R77_12345_003.zip");

    test::TempDir scratch;
    const struct {
        const char* name;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"not a zip", "PK but no zip", "not a zip package"},
        {"outside the folder", Zip(scratch, {{"../R77_12345_003.xml", quote}}), "would land outside its folder"},
        {"no message", Zip(scratch, {{"12345_front.jpg", "jpeg"}}), "holds no message"},
        {"refused by its DTD", Zip(scratch, {{"R77_12345_003.xml", invalid}}), "XML file has errors"},
        {"no message number", Zip(scratch, {{"R77_12345_003.xml", noNumber}}), "message number is not a number"},
    };
    // Every case uses the package's name, overwritten each time. Each is refused: left in the
    // outbox, nothing answered, and the reason both returned and logged in insurer.log, which
    // keeps the earlier cases' lines.
    for (const auto& c : cases) {
        test::WriteFile(Outbox() + "R77_12345_003.zip", c.bytes);
        const PassOutcome pass = Pass();
        ASSERT_EQ(pass.packages.size(), 1u) << c.name;
        EXPECT_EQ(pass.packages[0].fate, Fate::Refused) << c.name;
        EXPECT_TRUE(Contains(pass.packages[0].reason, c.reason)) << c.name << ": " << pass.packages[0].reason;
        EXPECT_FALSE(pass.AllTaken()) << c.name;
        EXPECT_EQ(Files(Outbox()), std::vector<std::string>{"R77_12345_003.zip"}) << c.name;
        EXPECT_TRUE(Files(Inbox()).empty()) << c.name;
        const std::string log = test::ReadFile(StateFolder() + "insurer.log");
        EXPECT_TRUE(Contains(log, "package R77_12345_003.zip refused: ") && Contains(log, c.reason)) << c.name;
    }
}

TEST(InsurerPackages, OldestFirstIsTheShopsOrderPerJob) {
    std::vector<transfer::RemoteFile> files;
    for (const char* n : {"zzz.zip", "R77_12345_010.zip", "R77_500_001.zip", "R77_12345_009.zip", "R77_12345_011.zip"})
        files.push_back({n, 1});
    // Within job 12345 the packages go by message number, 009 to 011. The expected order also puts
    // R77_12345 before R77_500 and zzz.zip last.
    SortOldestFirst(files);
    std::vector<std::string> names;
    for (const auto& f : files) names.push_back(f.name);
    EXPECT_EQ(names, (std::vector<std::string>{"R77_12345_009.zip", "R77_12345_010.zip", "R77_12345_011.zip",
                                               "R77_500_001.zip", "zzz.zip"}));
}

TEST(InsurerPackages, EntryNamesThatStayInTheirFolder) {
    const std::pair<const char*, bool> cases[] = {
        {"R77_12345_003.xml", true}, {"../x.xml", false}, {"a/b.xml", false}, {"/etc/x.xml", false},
        {"..\\x.xml", false},        {"C:x.xml", false},  {".hidden.xml", false}, {"", false},
    };
    // Only the plain name is accepted. Parent references, separators of either kind, an absolute
    // path, a drive prefix, a leading dot and the empty name are all rejected.
    for (const auto& [name, safe] : cases) EXPECT_EQ(IsSafeEntryName(name), safe) << name;
}

}  // namespace
}  // namespace doz::insurer
