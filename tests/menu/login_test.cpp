// The daily password in front of the utilities.
#include "menu/login.h"

#include <gtest/gtest.h>

#include "support/installation.h"
#include "ui/scripted_ui.h"

namespace doz::menu {
namespace {

// Shown when either setting is empty or unreadable. The cases reach it with empty values, a date
// written 01/01/2000 instead of yyyy-MM-dd, and an offset with a fraction.
constexpr const char* kNotSetUp =
    "The utilities login is not set up on this computer: the settings UtilitiesLoginBaseDate (yyyy-MM-dd) and "
    "UtilitiesLoginOffset (a whole number) are missing or unreadable.";
constexpr const char* kInvalid = "Invalid Password, try again!";

// Every accepted answer in the table equals the offset plus the days from the base date to today.
// 1357913 plus the 9843 days since 2000-01-01 gives 1367756, and 1000000 plus the 12 days since
// 2026-12-01 gives 1000012.
TEST(Login, PasswordFromTheSettings) {
    test::Installation inst;  // today is 13/12/2026
    Module& module = inst.MakeModule();
    // An empty answer stands for the user cancelling the login prompt, which ends the login with
    // false.
    const std::optional<std::string> cancel;
    // A wrong answer shows kInvalid and prompts again. Spaces around the right number are
    // accepted, and a cancel at any prompt ends the login.
    const struct {
        const char* baseDate;
        const char* offset;
        std::vector<std::optional<std::string>> answers;
        bool expected;
        std::vector<std::string> dialogs;  // login prompts, and the texts of the boxes
    } cases[] = {
        {"", "", {"1367756"}, false, {kNotSetUp}},
        {"2000-01-01", "", {"1367756"}, false, {kNotSetUp}},
        {"", "1357913", {"1367756"}, false, {kNotSetUp}},
        {"01/01/2000", "1357913", {"1367756"}, false, {kNotSetUp}},
        {"2000-01-01", "1357913.5", {"1367756"}, false, {kNotSetUp}},
        {"2000-01-01", "1357913", {"1367756"}, true, {"login"}},
        {"2000-01-01", "1357913", {"12", " 1367756 "}, true, {"login", kInvalid, "login"}},
        {"2026-12-01", "1000000", {"1367756", "1000012"}, true, {"login", kInvalid, "login"}},
        {"2000-01-01", "1357913", {cancel}, false, {"login"}},
        {"2000-01-01", "1357913", {"1367755", cancel}, false, {"login", kInvalid, "login"}},
    };
    for (const auto& c : cases) {
        inst.SetMachine("UtilitiesLoginBaseDate", c.baseDate);
        inst.SetMachine("UtilitiesLoginOffset", c.offset);
        // Each case gets a fresh scripted user fed its own answers in order, and the settings are
        // rewritten so no case inherits the last one's.
        ui::ScriptedUi user(c.answers);
        Session s(module, user);
        const bool result = Login(s);
        const std::string context = std::string(c.baseDate) + " " + c.offset + "\n" + user.TranscriptText();
        EXPECT_EQ(result, c.expected) << context;
        std::vector<std::string> dialogs;
        for (const ui::Dialog& d : user.Transcript()) {
            if (d.kind == ui::DialogKind::Login) {
                dialogs.push_back("login");
                continue;
            }
            // Every box other than the prompt must be an exclamation box titled Login.
            EXPECT_EQ(d.title, "Login") << d.text;
            EXPECT_EQ(d.icon, "Exclamation") << d.text;
            dialogs.push_back(d.text);
        }
        EXPECT_EQ(dialogs, c.dialogs) << context;
        // A refused setup asks nothing; the password itself is never shown.
        if (c.dialogs.front() == kNotSetUp) {
            // The one scripted answer is still unused, so no prompt was shown.
            EXPECT_EQ(user.Remaining(), 1u);
        }
        EXPECT_EQ(user.TranscriptText().find("1367756"), std::string::npos);
        EXPECT_EQ(user.TranscriptText().find("1000012"), std::string::npos);
    }
    // Refused setups, wrong answers and cancels all leave the error log empty.
    EXPECT_EQ(inst.LogText(), "");
}

}  // namespace
}  // namespace doz::menu
