// Sending a quotation from the sent folder again under the job's next number.
#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "menu/login.h"
#include "browser/resend.h"
#include "core/text.h"
#include "support/job_fixture.h"
#include "support/qml_check.h"

namespace doz::browser {
namespace {

namespace fs = std::filesystem;
using Answers = std::vector<std::optional<std::string>>;

// As the list shows a quote's type.
constexpr const char* kQuotation = "Quotation                  ";

// Job 12345 after its message 4, and its message 3 (a real quote of ours) in the sent folder.
struct Resending {
    // Builds the job and its sent file; `edit`, when given, changes the file text just before it
    // is written, so a case can break one element of an otherwise valid quote.
    explicit Resending(const std::function<std::string(std::string)>& edit = {}) {
        // The base date and offset stored here are the ones Password() passes to DailyPassword, so
        // the password it returns is the one these tests answer the login with.
        j.Inst().SetMachine("UtilitiesLoginBaseDate", "2000-01-01");
        j.Inst().SetMachine("UtilitiesLoginOffset", "1357913");
        // With the last message at 004, a resend takes 005, the number in the file and zip names
        // that ResendsUnderTheNextNumber expects.
        j.AddJob({{"msgno", "004"}});
        // The trailing space is kept: the remark expected after a resend has two spaces between
        // 003 and the note it gains.
        j.Conn().Execute("UPDATE quote3 SET remarks = ?", {"Quote sent 003 "});
        // The golden stamp is moved to another day, so a resent file carrying 20261213 14:05 shows
        // a freshly written stamp rather than a copied one.
        std::string text = ReplaceAll(test::ReadFile(DOZ_SOURCE_DIR "/tests/golden/quote.xml"),
                                      "<TimeStamp>20261213 14:05<", "<TimeStamp>20260101 09:30<");
        // The edit runs after the stamp change, so a case can match the 20260101 09:30 stamp, as
        // "no time stamp" does.
        original = edit ? edit(text) : text;
        test::WriteFile(Sent() + "12345_003.xml", original);
    }
    std::string Sent() { return j.Inst().Home() + "sent/"; }
    std::string Unsent() { return j.Inst().Home() + "unsent/"; }
    // Answers are queued before Resend runs and its dialogs take them in order: the login password
    // first, then the reply to the Yes/No resend question.
    ResendResult Run(const Answers& answers, const std::string& type = kQuotation) {
        Session& s = j.Open();
        for (const auto& a : answers) j.User().AddAnswer(a);
        return Resend(s, Sent(), "12345_003.xml", type);
    }
    // The last message box's first line; "" when none was shown.
    std::string Told() {
        // Searches from the newest dialog back and skips login and other kinds; the text is cut at
        // the first CR, and when there is none, find gives npos and substr keeps the whole text.
        const auto& t = j.User().Transcript();
        for (auto d = t.rbegin(); d != t.rend(); ++d)
            if (d->kind == ui::DialogKind::Message) return d->text.substr(0, d->text.find('\r'));
        return "";
    }
    // True when any login dialog appeared, however it was answered.
    bool LoginAsked() {
        const auto& t = j.User().Transcript();
        return std::any_of(t.begin(), t.end(), [](const ui::Dialog& d) { return d.kind == ui::DialogKind::Login; });
    }

    test::JobFixture j;
    std::string original;
};

// The day's password for 13 December 2026, from the same base date and offset the constructor
// stores; the expected remark's 13/12/26 shows the session runs on that day.
std::string Password() {
    return std::to_string(menu::DailyPassword({2026, 12, 13, 0, 0, 0}, {2000, 1, 1, 0, 0, 0}, 1357913));
}

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::function<std::string(std::string)> Replace(std::string what, std::string with) {
    return [=](const std::string& text) { return ReplaceAll(text, what, with); };
}

// From the first `from` to the end of the first `to`.
std::string Slice(const std::string& text, const std::string& from, const std::string& to) {
    // With text "xAyBz", from "A" and to "B", a is 1 and b is 3, so the result is substr(1, 3),
    // "AyB"; `to` is searched from the start, not after `from`.
    const auto a = text.find(from), b = text.find(to);
    return a == std::string::npos || b == std::string::npos ? "" : text.substr(a, b + to.size() - a);
}

TEST(ResendTest, RefusalsChangeNothing) {
    const std::string pw = Password();
    // Each case gives the type shown in the list, an edit to the sent file, the dialog answers,
    // whether login must be asked and the last message's first line; the first case shows the type
    // is refused before any login.
    const struct {
        const char* name;
        const char* type;
        std::function<std::string(std::string)> edit;
        Answers answers;
        bool login;
        std::string told;
    } cases[] = {
        {"not a quotation", "Tax Invoice", {}, {}, false, "You can resend Quotations only"},
        {"login cancelled", kQuotation, {}, {"1", std::nullopt}, true, "Invalid Password, try again!"},
        {"unparsable", kQuotation, Replace("</QML_Quote>", ""), {pw}, true, "XML file has errors"},
        {"no quote number", kQuotation, Replace("<QuoteNo>12345<", "<QuoteNo><"), {pw}, true,
         "Quote Number is invalid"},
        {"blank repairer", kQuotation, Replace(">R77<", ">   <"), {pw}, true, "Repairer ID is invalid"},
        {"no message number", kQuotation, Replace("<MessageNo>3<", "<MessageNo><"), {pw}, true,
         "Message Number is invalid"},
        {"no time stamp", kQuotation, Replace("\t<TimeStamp>20260101 09:30</TimeStamp>\r\n", ""), {pw}, true,
         "Timestamp missing"},
        {"no version end", kQuotation,
         [](std::string t) {
             // Ten is the length of "</Version>", so a to b spans the whole Version element; its
             // replacement keeps the text "<TimeStamp>" inside an XML comment, so the tag text is
             // still in the file while the element holds nothing.
             const auto a = t.find("<Version>"), b = t.find("</Version>") + 10;
             return t.replace(a, b - a, "<Version/><!-- <TimeStamp> -->");
         },
         {pw}, true, "Version No. missing"},
        {"unknown quote", kQuotation, Replace("<QuoteNo>12345<", "<QuoteNo>99999<"), {pw}, true,
         "This quote does not exist"},
        {"quote number leaving the folder", kQuotation, Replace("<QuoteNo>12345<", "<QuoteNo>../12345<"), {pw}, true,
         "The text \"../12345\" cannot be used in a message file name."},
        {"repairer leaving the folder", kQuotation, Replace(">R77<", ">R7/7<"), {pw}, true,
         "The text \"R7/7\" cannot be used in a message file name."},
        {"answered No", kQuotation, {}, {pw, "No"}, true, "Ok to resend this message ? "},
        {"never recorded as sent", kQuotation, Replace("<MessageNo>3<", "<MessageNo>7<"), {pw}, true,
         "This message was never recorded as sent on quote 12345, so it cannot be sent again."},
    };
    // A fresh Resending for each case, so no case's dialogs, rows or files carry into the next.
    for (const auto& c : cases) {
        Resending r(c.edit);
        // Every refusal must leave the job rows, the single sent file byte for byte, and the empty
        // unsent folder as they were.
        const std::string before = test::JobRows(r.j.Conn());
        const ResendResult result = r.Run(c.answers, c.type);
        EXPECT_EQ(result.outcome, ResendOutcome::Refused) << c.name << r.j.User().TranscriptText();
        EXPECT_EQ(r.Told(), c.told) << c.name;
        EXPECT_EQ(r.LoginAsked(), c.login) << c.name;
        EXPECT_EQ(test::JobRows(r.j.Conn()), before) << c.name;
        EXPECT_EQ(Names(r.Sent()), std::vector<std::string>{"12345_003.xml"}) << c.name;
        EXPECT_EQ(test::ReadFile(r.Sent() + "12345_003.xml"), r.original) << c.name;
        EXPECT_TRUE(Names(r.Unsent()).empty()) << c.name;
    }
}

TEST(ResendTest, ResendsUnderTheNextNumber) {
    Resending r;
    // A file already at the new name is never replaced.
    test::WriteFile(r.Sent() + "12345_005.xml", "left from an earlier number");
    const std::string before = test::JobRows(r.j.Conn());
    // A file already at 12345_005.xml makes the resend refuse even after Yes, with the database
    // and unsent folder unchanged.
    EXPECT_EQ(r.Run({Password(), "Yes"}).outcome, ResendOutcome::Refused);
    EXPECT_EQ(test::ReadFile(r.Sent() + "12345_005.xml"), "left from an earlier number");
    EXPECT_EQ(test::JobRows(r.j.Conn()), before);
    EXPECT_TRUE(Names(r.Unsent()).empty());
    // Removing it lets the second run, with a new session and fresh answers, go through.
    fs::remove(r.Sent() + "12345_005.xml");

    const ResendResult result = r.Run({Password(), "Yes"});
    ASSERT_EQ(result.outcome, ResendOutcome::Resent) << r.j.User().TranscriptText();
    EXPECT_EQ(result.newFileName, "12345_005.xml");
    const auto& t = r.j.User().Transcript();
    EXPECT_TRUE(std::any_of(t.begin(), t.end(), [](const ui::Dialog& d) {
        return d.title == "Resend Message" && d.text == "Ok to resend this message ? " && d.buttons == "Yes/No";
    }));
    EXPECT_EQ(Names(r.Sent()), (std::vector<std::string>{"12345_003.xml", "12345_005.xml"}));
    EXPECT_EQ(test::ReadFile(r.Sent() + "12345_003.xml"), r.original);

    const std::string path = r.Sent() + "12345_005.xml";
    test::ExpectValidQml(path);
    const std::string text = test::ReadFile(path);
    // rfind with position 0 matches only at the start, so this checks the DOCTYPE and opening
    // lines with their CRLF endings.
    EXPECT_EQ(text.rfind("<!DOCTYPE QML_Quote SYSTEM \"../DTD/QML_Quote_2.03.dtd\">\r\n<QML_Quote>\r\n<Version>\r\n", 0),
              0u)
        << text;
    // The new file carries the session's stamp and message number 5, with Version closed directly
    // before MessageNo.
    EXPECT_NE(text.find("\t<TimeStamp>20261213 14:05</TimeStamp>\r\n</Version>\r\n<MessageNo>5</MessageNo>\r\n<Header>"),
              std::string::npos)
        << text;
    EXPECT_TRUE(text.ends_with("</Totals>\r\n</QML_Quote>\r\n")) << text;
    // Removing every CRLF and finding no LF left means each LF in the file comes after a CR.
    EXPECT_EQ(ReplaceAll(text, "\r\n", "").find('\n'), std::string::npos) << "a line without its CR";
    // Header to totals goes out as it was, up to how the parser spells the same markup;
    // the character outside ASCII stays a reference.
    EXPECT_EQ(Slice(text, "<Header>", "</Totals>"),
              ReplaceAll(ReplaceAll(Slice(r.original, "<Header>", "</Totals>"), " = \"", "=\""), "&apos;", "'"));
    EXPECT_NE(text.find("Headlamp Zo&#235;"), std::string::npos);

    // The package is a zip named after the repairer and the new number, holding one XML entry of
    // the same name that must equal the sent file byte for byte.
    EXPECT_EQ(Names(r.Unsent()), std::vector<std::string>{"R77_12345_005.zip"});
    int error = 0;
    zip_t* z = zip_open((r.Unsent() + "R77_12345_005.zip").c_str(), ZIP_RDONLY, &error);
    ASSERT_NE(z, nullptr);
    ASSERT_EQ(zip_get_num_entries(z, 0), 1);
    EXPECT_STREQ(zip_get_name(z, 0, 0), "R77_12345_005.xml");
    // One byte more than expected, so an entry longer than the sent file reads that byte and fails
    // the comparison instead of being cut short.
    std::string zipped(text.size() + 1, '\0');
    zip_file_t* f = zip_fopen_index(z, 0, 0);
    ASSERT_NE(f, nullptr);
    zipped.resize(static_cast<std::size_t>(zip_fread(f, zipped.data(), zipped.size())));
    zip_fclose(f);
    zip_close(z);
    EXPECT_EQ(zipped, text);

    // The job's last message number moves to 005, and the quote3 remark gains the date and the old
    // and new numbers.
    EXPECT_EQ(r.j.Conn().Scalar("SELECT msgno FROM quote1").AsText(), "005");
    EXPECT_EQ(r.j.Conn().Scalar("SELECT remarks FROM quote3").AsText(),
              "Quote sent 003  (13/12/26 Msg 003 Resent as Msg 005)");
}

TEST(ResendTest, AFailedRecordTakesThePackageBack) {
    Resending r;
    // The trigger aborts every update of quote3, so recording the resend fails after the package
    // was built.
    r.j.Conn().Execute("CREATE TRIGGER quote3_locked BEFORE UPDATE ON quote3 BEGIN SELECT RAISE(ABORT, 'locked'); END");
    const std::string before = test::JobRows(r.j.Conn());
    const ResendResult result = r.Run({Password(), "Yes"});
    EXPECT_EQ(result.outcome, ResendOutcome::Failed) << r.j.User().TranscriptText();
    // The msgno change is missing from the rows as well, so the whole record is undone, not only
    // the remark.
    EXPECT_EQ(test::JobRows(r.j.Conn()), before);
    // The package was made, never shown, and taken back.
    const auto& t = r.j.User().Transcript();
    EXPECT_TRUE(std::none_of(t.begin(), t.end(), [](const ui::Dialog& d) {
        return d.text == "File created and ready to be sent via transfer agent";
    }));
    EXPECT_TRUE(Names(r.Unsent()).empty());
    EXPECT_EQ(Names(r.Sent()), std::vector<std::string>{"12345_003.xml"});
    EXPECT_EQ(test::ReadFile(r.Sent() + "12345_003.xml"), r.original);
    // The failure is written to the log under the form and handler name checked here.
    EXPECT_NE(r.j.Inst().LogText().find("orbEcom.frmEcomView.cmdResend_Click"), std::string::npos)
        << r.j.Inst().LogText();
}

}  // namespace
}  // namespace doz::browser
