/*
 * Tests for ConsoleUi, which prints each dialog to an output stream as a box under a bracketed
 * title. It takes answers from a script given to SetAnswers or, when no script is set, reads lines
 * from an input stream. The Console fixture puts string streams on both sides, so a test can feed
 * typed lines and compare the printed text. Printed output must equal the UI's own TranscriptText
 * and what ScriptedUi records for the same answers. Once a script is set, it is the only source of
 * answers.
 */
#include "ui/console_ui.h"

#include <gtest/gtest.h>

#include <sstream>

#include "core/failure.h"
#include "support/temp_dir.h"
#include "ui/scripted_ui.h"

namespace doz::ui {
namespace {

// Binds a ConsoleUi to in-memory streams, so typed lines go in as one string and everything
// printed can be read back from out.
struct Console {
    std::istringstream in;
    std::ostringstream out;
    // Members are built in declaration order, so in and out must stay above ui, which is handed
    // both streams when it is constructed.
    ConsoleUi ui{in, out};
    // The default empty text leaves the input stream at its end, so any terminal read gets
    // nothing.
    explicit Console(std::string typed = "") : in(std::move(typed)) {}
};

TEST(ConsoleUi, PrintsBoxesInTheConsoleFormat) {
    Console c;
    c.ui.SetAnswers({"y"});
    // A Tell with no title goes under the default title with a single OK button and prints "> OK"
    // without taking a scripted answer.
    c.ui.Tell("Quote written.");
    // The CR LF pairs in the prompt print as plain LF line ends, and the scripted "y" is printed
    // as the full word "Yes".
    EXPECT_TRUE(c.ui.AskYesNo("QUOTE ALREADY SENT.\r\n\r\nSend again ?", "WARNING"));
    EXPECT_EQ(c.out.str(),
              "[orbEcom]\nQuote written.\n> OK\n"
              "[WARNING]\nQUOTE ALREADY SENT.\n\nSend again ?\n(Yes/No)\n> Yes\n");
    EXPECT_EQ(c.out.str(), c.ui.TranscriptText());
}

TEST(ConsoleUi, ScriptedRunPrintsWhatTheScriptedUserRecords) {
    const std::vector<std::string> answers = {"No", "inspection due", "R", "01/02/2024", "secret"};
    Console c;
    c.ui.SetAnswers(answers);
    ScriptedUi scripted({answers.begin(), answers.end()});
    // Both UIs get the same calls through the Ui base. The casts give the braced list one element
    // type.
    for (Ui* ui : {static_cast<Ui*>(&c.ui), static_cast<Ui*>(&scripted)}) {
        ui->Tell("Hello", "Info");
        EXPECT_FALSE(ui->AskYesNo("Go on ?", "WARNING"));
        EXPECT_EQ(ui->InputBox("Reason For Inspection", "", ""), "inspection due");
        EXPECT_EQ(ui->AskLocation(), "R");
        EXPECT_EQ(ui->AskInvoiceDate(), "01/02/2024");
        EXPECT_EQ(ui->AskPassword(), "secret");
        // All five answers are used up by the previous call, so both UIs fall back to the safe No.
        EXPECT_FALSE(ui->AskYesNo("Once more ?", "WARNING"));
    }
    EXPECT_EQ(c.out.str(), scripted.TranscriptText());
    // The password prints as eight asterisks, and the typed text never appears.
    EXPECT_NE(c.out.str().find("> ********\n"), std::string::npos);
    EXPECT_EQ(c.out.str().find("secret"), std::string::npos);
    EXPECT_NE(c.out.str().find("[WARNING]\nOnce more ?\n(Yes/No)\n> No (no answer given)\n"), std::string::npos);
}

TEST(ConsoleUi, ScriptNeverFallsBackToTheTerminal) {
    Console c("Yes\n");
    // An empty script still counts as a script: the box answers No and leaves the typed "Yes"
    // unread, as the getline below shows.
    c.ui.SetAnswers({});
    EXPECT_FALSE(c.ui.AskYesNo("Send ?", "WARNING"));
    EXPECT_EQ(c.out.str(), "[WARNING]\nSend ?\n(Yes/No)\n> No (no answer given)\n");
    std::string unread;
    EXPECT_TRUE(std::getline(c.in, unread));
    EXPECT_EQ(unread, "Yes");
}

TEST(ConsoleUi, WrongScriptedAnswerFailsNamingIt) {
    Console c;
    c.ui.SetAnswers({"perhaps"});
    try {
        c.ui.AskYesNo("Send this quote ?", "WARNING");
        FAIL() << "accepted";
    } catch (const ScriptError& e) {
        // The error quotes the rejected answer and repeats the prompt, so a bad line in an answers
        // file can be found.
        EXPECT_NE(std::string(e.what()).find("\"perhaps\""), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("Send this quote ?"), std::string::npos);
    }
}

// With no script, the UI reads terminal lines. A line it cannot match prints a "not understood"
// note and the button hint again; "YES" is matched regardless of case.
TEST(ConsoleUi, TerminalAnswersAreAskedAgainThenSafe) {
    Console c("maybe\nYES\n");
    EXPECT_TRUE(c.ui.AskYesNo("Send ?", "WARNING"));
    EXPECT_EQ(c.out.str(), "[WARNING]\nSend ?\n(Yes/No)\n(not understood: maybe)\n(Yes/No)\n> Yes\n");

    // The three lines "x", "y?" and "sure" are all refused. The box then answers No and never
    // takes the fourth line, "Yes".
    Console stubborn("x\ny?\nsure\nYes\n");
    EXPECT_FALSE(stubborn.ui.AskYesNo("Send ?", "WARNING"));
    EXPECT_NE(stubborn.out.str().find("(not understood: sure)\n> No (no answer given)\n"), std::string::npos);

    Console closed("");
    // Closed input on a Yes/No/Cancel box gives Cancel, and the empty title falls back to the
    // default.
    EXPECT_EQ(closed.ui.ShowMessage(MessageBox{"Save ?", Buttons::YesNoCancel, Icon::None, "", 1}), Answer::Cancel);
    EXPECT_EQ(closed.out.str(), "[orbEcom]\nSave ?\n(Yes/No/Cancel)\n> Cancel (no answer given)\n");
}

TEST(ConsoleUi, PasswordTypedAtTheTerminalIsMasked) {
    Console c("9876543\n");
    EXPECT_EQ(c.ui.AskPassword(), "9876543");
    // Seven typed digits still print as eight asterisks, so the mask does not reveal the
    // password's length.
    EXPECT_EQ(c.out.str(), "[Utilities Login]\nPassword:\n(password / <cancel> = Cancel)\n> ********\n");
}

TEST(ConsoleUi, AnswersFileHoldsOneAnswerALine) {
    test::TempDir dir;
    // The CR before LF is dropped, the blank line stays as an empty answer, and "<cancel>" is kept
    // as literal text. A missing file throws Failure.
    test::WriteFile(dir / "answers.txt", "Yes\r\n\nR\n<cancel>\n");
    EXPECT_EQ(ConsoleUi::LoadAnswersFile((dir / "answers.txt").string()),
              (std::vector<std::string>{"Yes", "", "R", "<cancel>"}));
    EXPECT_THROW(ConsoleUi::LoadAnswersFile((dir / "missing.txt").string()), Failure);
}

}  // namespace
}  // namespace doz::ui
