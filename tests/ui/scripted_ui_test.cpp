/*
 * Tests for ScriptedUi, which answers dialogs from a queue of optional strings given to its
 * constructor and records each dialog as a Dialog in a transcript. Every asking call takes the
 * next answer in order, while OK-only message boxes take none. When the queue is empty, each call
 * returns its safe value (No, Cancel, nullopt or empty) and the transcript marks it "(no answer
 * given)". Answers are matched to buttons and places regardless of case, and an answer that fits
 * nothing throws ScriptError without recording the dialog.
 */
#include "ui/scripted_ui.h"

#include <gtest/gtest.h>

#include "core/failure.h"

namespace doz::ui {
namespace {

// Builds a question box titled "WARNING" with the given buttons, so tests vary only the buttons
// and the prompt.
MessageBox Box(Buttons buttons, const char* prompt = "Proceed ?") {
    return MessageBox{prompt, buttons, Icon::Question, "WARNING", 1};
}

TEST(ScriptedUi, AnswersAreTakenInOrderAndOkBoxesTakeNone) {
    // Six answers feed six asking calls. The two Tell calls use none, which is why Remaining ends
    // at zero with eight dialogs recorded.
    ScriptedUi ui({"Yes", "c", "Reason text", "customer", "15/03/2024", "1234567"});

    ui.Tell("Quote written.");
    EXPECT_TRUE(ui.AskYesNo("Send it ?", "WARNING"));
    ui.Tell("Sent.", "Info", Icon::Information);
    // On a Yes/No/Cancel box the single letter "c" means Cancel.
    EXPECT_EQ(ui.ShowMessage(Box(Buttons::YesNoCancel)), Answer::Cancel);
    EXPECT_EQ(ui.InputBox("Reason For Inspection", "", ""), "Reason text");
    // AskLocation accepts the word "customer" and reduces it to the letter "C".
    EXPECT_EQ(ui.AskLocation(), "C");
    EXPECT_EQ(ui.AskInvoiceDate(), "15/03/2024");
    EXPECT_EQ(ui.AskPassword(), "1234567");
    EXPECT_EQ(ui.Remaining(), 0u);

    const std::vector<Dialog>& t = ui.Transcript();
    // Eight dialogs: two Tell boxes plus six asking calls, in the order they were made.
    ASSERT_EQ(t.size(), 8u);
    struct Expected {
        DialogKind kind;
        const char* title;
        const char* answer;
    };
    const Expected expected[] = {
        {DialogKind::Message, "orbEcom", "OK"},
        {DialogKind::Message, "WARNING", "Yes"},
        {DialogKind::Message, "Info", "OK"},
        {DialogKind::Message, "WARNING", "Cancel"},
        {DialogKind::Input, "orbEcom", "Reason text"},
        {DialogKind::Location, "Vehicle Location", "C"},
        {DialogKind::InvoiceDate, "Completion Date", "15/03/2024"},
        {DialogKind::Login, "Utilities Login", "********"},
    };
    for (std::size_t i = 0; i < t.size(); ++i) {
        EXPECT_EQ(t[i].kind, expected[i].kind) << i;
        EXPECT_EQ(t[i].title, expected[i].title) << i;
        EXPECT_EQ(t[i].answer, expected[i].answer) << i;
    }
    // AskYesNo records a Yes/No box with the Question icon, while Tell keeps the icon it was
    // given.
    EXPECT_EQ(t[1].buttons, "Yes/No");
    EXPECT_EQ(t[1].icon, "Question");
    EXPECT_EQ(t[2].icon, "Information");
    // The location and login dialogs supply their own prompt text and titles.
    EXPECT_EQ(t[5].text, "Where is the car currently located ?");
    EXPECT_EQ(t[7].text, "Password:");
}

TEST(ScriptedUi, SafeAnswersWhenTheScriptRunsOut) {
    // An empty script makes each kind of dialog return its safe fallback value.
    ScriptedUi ui;
    EXPECT_FALSE(ui.AskYesNo("Send it ?", "WARNING"));
    EXPECT_EQ(ui.ShowMessage(Box(Buttons::YesNoCancel, "Save ?")), Answer::Cancel);
    EXPECT_EQ(ui.InputBox("Reason For Decline", "", ""), std::nullopt);
    EXPECT_EQ(ui.AskLocation(), "");
    EXPECT_EQ(ui.AskInvoiceDate(), "");
    EXPECT_EQ(ui.AskPassword(), std::nullopt);

    // Each kind of dialog prints its own hint line. The completion-date box has no prompt line,
    // only its hint.
    EXPECT_EQ(ui.TranscriptText(),
              "[WARNING]\nSend it ?\n(Yes/No)\n> No (no answer given)\n"
              "[WARNING]\nSave ?\n(Yes/No/Cancel)\n> Cancel (no answer given)\n"
              "[orbEcom]\nReason For Decline\n(text / <cancel> = Cancel)\n> (no answer given)\n"
              "[Vehicle Location]\nWhere is the car currently located ?\n"
              "(R = Repairer / C = Customer / empty = Undo)\n> (no answer given)\n"
              "[Completion Date]\n(dd/MM/yyyy / empty = Undo)\n> (no answer given)\n"
              "[Utilities Login]\nPassword:\n(password / <cancel> = Cancel)\n> (no answer given)\n");
    // Index 2 is the input box and index 5 the login. Running out of answers on these counts as a
    // cancel, not as empty text.
    EXPECT_TRUE(ui.Transcript()[2].cancelled);
    EXPECT_TRUE(ui.Transcript()[5].cancelled);
}

TEST(ScriptedUi, AnswerTextsMatchIgnoringCase) {
    struct Case {
        const char* given;
        Buttons buttons;
        Answer expected;
    };
    // Surrounding blanks and case are ignored. Single letters and "<cancel>" are accepted
    // alongside the full button words.
    const Case cases[] = {
        {"YES", Buttons::YesNo, Answer::Yes},        {"y", Buttons::YesNo, Answer::Yes},
        {"No", Buttons::YesNo, Answer::No},          {"N", Buttons::YesNo, Answer::No},
        {" yes ", Buttons::YesNoCancel, Answer::Yes}, {"CANCEL", Buttons::YesNoCancel, Answer::Cancel},
        {"c", Buttons::YesNoCancel, Answer::Cancel}, {"<cancel>", Buttons::YesNoCancel, Answer::Cancel},
    };
    for (const Case& c : cases) {
        ScriptedUi ui({c.given});
        EXPECT_EQ(ui.ShowMessage(Box(c.buttons)), c.expected) << c.given;
    }

    // "r" and "Repairer" both give "R". An empty answer and "undo" both give "", which the printed
    // transcript shows as "Undo".
    ScriptedUi locations({"r", "Repairer", "", "undo"});
    EXPECT_EQ(locations.AskLocation(), "R");
    EXPECT_EQ(locations.AskLocation(), "R");
    EXPECT_EQ(locations.AskLocation(), "");
    EXPECT_EQ(locations.AskLocation(), "");
    std::vector<std::string> recorded;
    for (const Dialog& d : locations.Transcript()) recorded.push_back(d.answer);
    EXPECT_EQ(recorded, (std::vector<std::string>{"R", "R", "", ""}));
    EXPECT_TRUE(locations.TranscriptText().ends_with("(R = Repairer / C = Customer / empty = Undo)\n> Undo\n"));
}

TEST(ScriptedUi, CancelledPromptsAndDefaults) {
    // A nullopt entry cancels the input box. "<CANCEL>" cancels the password in any case. An empty
    // answer on an input box with preset text keeps that text. A nullopt entry makes the date box
    // undo.
    ScriptedUi ui({std::nullopt, "<CANCEL>", "", std::nullopt});
    EXPECT_EQ(ui.InputBox("Reason", "", ""), std::nullopt);
    EXPECT_EQ(ui.AskPassword(), std::nullopt);
    EXPECT_EQ(ui.InputBox("Name", "Title", "kept"), "kept");  // OK on the preset text
    EXPECT_EQ(ui.AskInvoiceDate(), "");
    ASSERT_EQ(ui.Transcript().size(), 4u);
    EXPECT_TRUE(ui.Transcript()[0].cancelled);
    EXPECT_TRUE(ui.Transcript()[1].cancelled);
    EXPECT_FALSE(ui.Transcript()[2].cancelled);
    // With preset text, the hint line shows the default instead of the usual text hint, under the
    // given title.
    EXPECT_NE(ui.TranscriptText().find("[Title]\nName\n(default: kept)\n"), std::string::npos);
}

// A refused date adds an information box and then a fresh date box. A run with n refusals
// therefore records 2n+1 dialogs. For example, three answers with two refusals give five dialogs.
TEST(ScriptedUi, CompletionDateBoxKeepsAskingUntilADate) {
    const struct {
        std::vector<std::optional<std::string>> typed;
        const char* answer;
        int refusals;
    } cases[] = {
        {{"15/03/2024"}, "15/03/2024", 0},
        {{"31/02/2008", "29/02/2008"}, "29/02/2008", 1},
        {{"31/02/2008", "next week", ""}, "", 2},  // empty is undone, not refused
        {{"2024-13-01"}, "", 1},                   // the script runs out: undone
    };
    for (const auto& c : cases) {
        ScriptedUi ui(c.typed);
        EXPECT_EQ(ui.AskInvoiceDate(), c.answer);
        int refusals = 0;
        for (const Dialog& d : ui.Transcript()) {
            // Only the refusal boxes are message dialogs, so counting them counts the refusals.
            if (d.kind != DialogKind::Message) continue;
            ++refusals;
            EXPECT_EQ(d.text, "Invalid date entered.");
            EXPECT_EQ(d.icon, "Information");
            EXPECT_EQ(d.title, kDefaultTitle);
        }
        EXPECT_EQ(refusals, c.refusals) << ui.TranscriptText();
        EXPECT_EQ(ui.Transcript().size(), static_cast<std::size_t>(2 * c.refusals + 1)) << ui.TranscriptText();
    }
}

TEST(ScriptedUi, PasswordNeverShows) {
    ScriptedUi ui({"7654321"});
    EXPECT_EQ(ui.AskPassword(), "7654321");
    // The transcript stores the mask instead of the password, so TranscriptText cannot leak it
    // either.
    EXPECT_EQ(ui.Transcript().at(0).answer, "********");
    EXPECT_EQ(ui.TranscriptText().find("7654321"), std::string::npos);
    EXPECT_NE(ui.TranscriptText().find("> ********\n"), std::string::npos);
}

TEST(ScriptedUi, AnswerThatDoesNotFitItsQuestionFails) {
    struct Case {
        const char* given;
        Buttons buttons;
    };
    // Each answer is a word of some other box: "Cancel" is not offered by Yes/No, and "OK" is not
    // offered by Yes/No/Cancel.
    const Case cases[] = {{"maybe", Buttons::YesNo}, {"Cancel", Buttons::YesNo}, {"OK", Buttons::YesNoCancel}};
    for (const Case& c : cases) {
        ScriptedUi ui({c.given, "Yes"});
        try {
            ui.ShowMessage(Box(c.buttons, "Send this quote ?"));
            ADD_FAILURE() << c.given << " was accepted";
        } catch (const ScriptError& e) {
            const std::string m = e.what();
            EXPECT_NE(m.find(std::string("\"") + c.given + "\""), std::string::npos) << m;
            EXPECT_NE(m.find("[WARNING] Send this quote ?"), std::string::npos) << m;
        }
        // The rejected box is not recorded, so a failed script leaves no half-finished entry.
        EXPECT_TRUE(ui.Transcript().empty());
    }
    ScriptedUi wrongPlace({"Garage"});
    // "Garage" matches neither letter nor the undo words, so the location dialog throws.
    EXPECT_THROW(wrongPlace.AskLocation(), ScriptError);
}

}  // namespace
}  // namespace doz::ui
