// The host's components that the send menu calls: the input dialog and the
// version-change sender.
#include <gtest/gtest.h>

#include <filesystem>

#include "entry/session.h"
#include "host/input_dialog.h"
#include "host/version_change_sender.h"
#include "support/installation.h"
#include "support/temp_dir.h"
#include "ui/scripted_ui.h"

namespace doz::host {
namespace {

// The script answers three dialogs in turn: text with its spaces, a cancel (nullopt) and an empty
// entry. GetInput gives back the text untrimmed and "" for both of the others, so only the
// transcript's cancelled flag tells a cancel from an empty entry.
TEST(InputDialog, GivesTheTextEnteredAndEmptyWhenCancelled) {
    ui::ScriptedUi user({"  engine noise ", std::nullopt, ""});
    InputDialog dialog(user);
    EXPECT_EQ(dialog.GetInput("", "Reason For Inspection", ""), "  engine noise ");
    EXPECT_EQ(dialog.GetInput("", "Reason For Decline", ""), "");
    EXPECT_EQ(dialog.GetInput("", "Reason For Decline", ""), "");
    ASSERT_EQ(user.Transcript().size(), 3u);
    EXPECT_EQ(user.Transcript()[0].kind, ui::DialogKind::Input);
    EXPECT_EQ(user.Transcript()[0].text, "Reason For Inspection");
    // The first argument given is empty, yet the transcript records the title orbEcom.
    EXPECT_EQ(user.Transcript()[0].title, "orbEcom");
    EXPECT_TRUE(user.Transcript()[1].cancelled);
    EXPECT_FALSE(user.Transcript()[2].cancelled);
}

class VersionChangeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The session is built on the installation's module and the scripted user. The call fields
        // are set after it, on the session's own call record.
        session_ = std::make_unique<Session>(inst_.MakeModule(), user_);
        session_->call.EcomHome = inst_.Home();
        session_->call.RepairerID = "R77";
        session_->call.RepairerABN = "74077011037";
        // The name holds a CR LF. The expected request below shows it dropped, so the break cannot
        // split the RepairerName line.
        session_->call.RepairerName = "Southside Smash\r\nRepairs";
    }
    // Unsent gives names in directory order, unsorted, which only suits checks on zero or one
    // file. directory_iterator throws when the unsent folder is missing, so it cannot be called
    // once the folder is removed.
    std::vector<std::string> Unsent() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(inst_.Home() + "unsent"))
            names.push_back(e.path().filename());
        return names;
    }

    test::Installation inst_{{.demoRows = false}};
    ui::ScriptedUi user_;
    std::unique_ptr<Session> session_;
};

TEST_F(VersionChangeTest, RequestIsWrittenWholeIntoTheUnsentFolder) {
    // The file name joins the target version with the moment of the request as yyyymmddhhmmss. The
    // same moment appears in the Requested line.
    ASSERT_TRUE(VersionChangeSender().Send(*session_, "2.02"));
    ASSERT_EQ(Unsent(), std::vector<std::string>{"DOV_2.02_20261213140509.txt"});
    EXPECT_EQ(test::ReadFile(inst_.Home() + "unsent/DOV_2.02_20261213140509.txt"),
              "DOV Version Change\r\n"
              "TargetVersion=2.02\r\n"
              "RepairerID=R77\r\n"
              "RepairerABN=74077011037\r\n"
              "RepairerName=Southside SmashRepairs\r\n"
              "Computer=SHOPPC\r\n"
              "Requested=2026-12-13 14:05:09\r\n");
    // A send that succeeds shows the user no dialog at all.
    EXPECT_TRUE(user_.Transcript().empty());
}

TEST_F(VersionChangeTest, NothingIsSentForACodeThatCannotNameAFileOrWithoutTheFolder) {
    // A code with a parent reference or a slash, and the empty code, each give false. Unsent then
    // shows that none of them wrote anything.
    for (const char* code : {"../2.02", "2/02", ""}) EXPECT_FALSE(VersionChangeSender().Send(*session_, code)) << code;
    EXPECT_TRUE(Unsent().empty());
    // Once the folder is gone, even a code that names a file fails rather than creating the
    // folder.
    std::filesystem::remove_all(inst_.Home() + "unsent");
    EXPECT_FALSE(VersionChangeSender().Send(*session_, "2.02"));
}

}  // namespace
}  // namespace doz::host
