/*
 * Tests the module entry: `EcomMenu` and `RunOnSession` settle a session's call state from the
 * host's arguments and the installation's settings, then either show the send menu or run a host
 * task in its place. `MenuUi` plays both the user and the windows, counting menus and copying the
 * call state it was handed. The cases cover default and stored folders, a job database on another
 * computer, an empty quote number, a missing database, unreadable settings files and repeated
 * failures. The last two tests check the pure helpers for local servers, business numbers and
 * message-type rows. Every test that touches settings builds its own `test::Installation`, so
 * settings and logs do not carry from one test to the next.
 */
#include <gtest/gtest.h>

#include "core/failure.h"
#include "entry/ecom.h"
#include "support/failing_reader.h"
#include "support/installation.h"
#include "support/test_database.h"
#include "ui/scripted_ui.h"

namespace doz {
namespace {

// A user whose send menu records the session it was handed.
class MenuUi : public ui::ScriptedUi, public Windows {
public:
    using ui::ScriptedUi::ScriptedUi;
    // Optional hook run inside `ShowSendMenu` with the live session, so a test can plant traps
    // while the menu is up; when empty the menu only records.
    std::function<void(Session&)> onMenu;
    int menus = 0;
    // A copy of the call state taken at menu time, so checks can still read it after the session
    // is gone.
    CallState seen;
    // Counts and copies before running the hook, so anything the hook changes in `s.call` is not
    // what `seen` holds.
    void ShowSendMenu(Session& s) override {
        ++menus;
        seen = s.call;
        if (onMenu) onMenu(s);
    }
};

// The host's arguments in `EcomArguments` field order; the repairer number has blanks and 14
// digits, so settling must strip "74 077 011 037 999" to "74077011037999" and cut it to
// "74077011037".
EcomArguments Arguments() {
    return {"10052", "R77", "74 077 011 037 999", "Southside Smash Repairs", "MAZDA", "3", "Sedan",
            "21 533 645 048", "Coastal Mutual"};
}

// With nothing stored in the settings, the folders come out as the local defaults and the only
// thing the user sees is the menu.
TEST(EcomMenu, SettlesTheCallStateAndShowsTheMenu) {
    test::Installation inst;
    Module& m = inst.MakeModule();
    MenuUi ui;
    eEcom(m).EcomMenu(ui, ui, Arguments());
    ASSERT_EQ(ui.menus, 1);
    EXPECT_EQ(ui.seen.CurrentQuoteNo, "10052");
    EXPECT_EQ(ui.seen.RepairerABN, "74077011037");  // blanks removed, then cut to 11
    EXPECT_EQ(ui.seen.InsurerABN, "21533645048");
    EXPECT_EQ(ui.seen.CarBodyStyle, "Sedan");
    // SQLite is on this machine: the local defaults on the module's drive.
    EXPECT_EQ(ui.seen.EcomHome, "/orbdoc/");
    EXPECT_EQ(ui.seen.ImagesPath, "/orbimg/");
    EXPECT_EQ(ui.seen.ZipPath, "/orbzip/");
    // A settled entry shows no dialog at all: no error and no notice about settings.
    EXPECT_TRUE(ui.Transcript().empty());
}

// A machine `ImagesPath` and a per-user `EcomHome` both beat the defaults, while `ZipPath`, stored
// nowhere, falls back to the lowercase default under the installation folder.
TEST(EcomMenu, StoredFoldersWinAndPerUserHomeIsCopiedUp) {
    test::Installation inst;
    inst.SetMachine("ImagesPath", inst.Folder() + "Photos/");
    inst.Registry().SaveAppSetting("orbit32", "frmsplash", "EcomHome", inst.Folder() + "OrbDoc/");
    MenuUi ui;
    eEcom(inst.MakeModule()).EcomMenu(ui, ui, Arguments());
    EXPECT_EQ(ui.seen.ImagesPath, inst.Folder() + "Photos/");
    EXPECT_EQ(ui.seen.EcomHome, inst.Folder() + "OrbDoc/");
    EXPECT_EQ(ui.seen.ZipPath, inst.Folder() + "orbzip/");
    // The per-user `EcomHome` is also written into the `LocalMachine` key, so a later read from
    // the machine settings finds it.
    EXPECT_EQ(inst.Registry().GetKeyValue(settings::RootKey::LocalMachine, "SOFTWARE\\orbit32\\frmsplash", "EcomHome"),
              inst.Folder() + "OrbDoc/");
}

// A job database on another computer: Windows reaches the shop's folders by that
// computer's shares; Linux cannot, so the folders must be set, and the user is told which.
TEST(EcomMenu, FoldersOfAJobDatabaseOnAnotherComputer) {
    // Skipped, not failed, on machines without a PostgreSQL test server.
    if (!test::HasPostgres()) GTEST_SKIP() << "no PostgreSQL test server";
    test::TestDatabase server("postgresql");
    server.LoadSchema();
    // One row per setup: the path style the module runs under, the folder settings stored, the
    // outcome expected and the one message the user should get.
    struct Case {
        PathStyle style;
        std::vector<std::string> set;
        EntryOutcome outcome;
        std::string told;
    };
    // The middle of each message, shared so that only the list of missing settings and folders
    // differs between cases.
    const std::string tail = " in the settings: the job database is on another computer, so the ";
    const Case cases[] = {
        {PathStyle::Posix, {}, EntryOutcome::SettingNeeded,
         "Set EcomHome and ImagesPath" + tail + "mailbox and images folders cannot be derived."},
        {PathStyle::Posix, {"ImagesPath"}, EntryOutcome::SettingNeeded,
         "Set EcomHome" + tail + "mailbox folder cannot be derived."},
        {PathStyle::Posix, {"EcomHome"}, EntryOutcome::SettingNeeded,
         "Set ImagesPath" + tail + "images folder cannot be derived."},
        {PathStyle::Posix, {"EcomHome", "ImagesPath"}, EntryOutcome::Shown, ""},
        {PathStyle::Windows, {}, EntryOutcome::Shown, ""},
    };
    // Each case gets a fresh installation with no local database, pointed at the server by its
    // settings, so no case inherits another's folders.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.set) + (c.style == PathStyle::Posix ? " on Linux" : " on Windows"));
        test::Installation inst({.database = false});
        for (const auto& [name, value] : server.PostgresSettings()) inst.SetMachine(name, value);
        // A stored folder is `Folder()` plus its own name, which is why the Posix case with both
        // set expects `EcomHome` to be exactly `Folder() + "EcomHome/"`.
        for (const std::string& name : c.set) inst.SetMachine(name, inst.Folder() + name + "/");
        MenuUi ui;
        // The module folder is given Windows-style, so the path style passed in, not the folder's
        // form, decides whether folders can be derived.
        EXPECT_EQ(eEcom(inst.MakeModule(c.style, "C:\\orbit32\\")).EcomMenu(ui, ui, Arguments()), c.outcome);
        EXPECT_EQ(ui.menus, c.outcome == EntryOutcome::Shown ? 1 : 0);
        if (c.outcome == EntryOutcome::SettingNeeded) {
            ASSERT_EQ(ui.Transcript().size(), 1u);
            EXPECT_EQ(ui.Transcript()[0].text, c.told);
            // A missing setting is a notice, not an error: nothing is written to the error log.
            EXPECT_FALSE(std::filesystem::exists(inst.DefaultPath() + "logerror.log"));
        } else if (c.style == PathStyle::Windows) {
            // On Windows the mailbox is derived as a network path, starting with two backslashes
            // and ending in the `orbdoc$` share.
            EXPECT_EQ(ui.seen.EcomHome.substr(0, 2), "\\\\");
            EXPECT_TRUE(ui.seen.EcomHome.ends_with("\\orbdoc$\\")) << ui.seen.EcomHome;
        } else {
            EXPECT_EQ(ui.seen.EcomHome, inst.Folder() + "EcomHome/");
        }
    }
}

// An empty quote number is not a failure: the menu is still shown, with an empty `CurrentQuoteNo`.
TEST(EcomMenu, EmptyQuoteNumberStillGetsTheMenu) {
    test::Installation inst;
    MenuUi ui;
    EcomArguments a = Arguments();
    a.quoteNo.clear();
    eEcom(inst.MakeModule()).EcomMenu(ui, ui, a);
    EXPECT_EQ(ui.menus, 1);
    EXPECT_EQ(ui.seen.CurrentQuoteNo, "");
}

// A host's task runs where the menu would: on the session settled, the menu never
// shown; no task when the entry failed; a failure escaping it is the entry's, logged once.
TEST(RunOnSession, TheTaskHasTheSessionTheMenuWouldHave) {
    // One row per run: whether the job database exists, whether the task throws, and the outcome,
    // task count and logging expected.
    struct Case {
        bool database;
        bool taskThrows;
        EntryOutcome outcome;
        int tasks;
        bool logged;
    };
    const Case cases[] = {
        {true, false, EntryOutcome::Shown, 1, false},
        {true, true, EntryOutcome::Shown, 1, true},
        {false, false, EntryOutcome::Failed, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.database ? "database" : "no database") + (c.taskThrows ? ", task throws" : ""));
        test::Installation inst({.database = c.database});
        MenuUi ui;
        int tasks = 0;
        CallState seen;
        // Captured to prove the session's windows are the ones the host passed in, not a copy.
        Windows* windows = nullptr;
        const EntryOutcome outcome =
            eEcom(inst.MakeModule()).RunOnSession(ui, ui, Arguments(), [&](Session& s) {
                ++tasks;
                seen = s.call;
                windows = &s.windows;
                // Throwing from the task still gives `Shown`: the entry settled, and the failure
                // is caught and logged as the entry's.
                if (c.taskThrows) throw Failure(failure::kFileNotFound, "File not found: x.xml");
            });
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(tasks, c.tasks);
        // The menu is never shown in any case, because the task runs in its place.
        EXPECT_EQ(ui.menus, 0);
        if (tasks > 0) {
            EXPECT_EQ(seen.CurrentQuoteNo, "10052");
            EXPECT_EQ(seen.EcomHome, "/orbdoc/");  // settled as for the menu
            EXPECT_EQ(windows, static_cast<Windows*>(&ui));
        }
        // The log entry carries the entry's own source, whether the failure came from the task or
        // from the missing database.
        EXPECT_EQ(inst.LogText().find(" | Source: orbEcom.eEcom.EcomMenu\r\n") != std::string::npos, c.logged);
    }
}

// A database that cannot be opened gives exactly one `ERROR` dialog and one log entry, and no
// menu.
TEST(EcomMenu, MissingDatabaseIsLoggedOnceAndNoMenuIsShown) {
    test::Installation inst({.database = false});
    Module& m = inst.MakeModule();
    MenuUi ui;
    eEcom(m).EcomMenu(ui, ui, Arguments());
    EXPECT_EQ(ui.menus, 0);
    ASSERT_EQ(ui.Transcript().size(), 1u);
    EXPECT_EQ(ui.Transcript()[0].title, "ERROR");
    EXPECT_NE(ui.Transcript()[0].text.find("Source: orbEcom.eEcom.EcomMenu"), std::string::npos);
    // A log entry is a stamp, " | Source: ", the source, CRLF, then "Error Number " and the rest.
    EXPECT_NE(inst.LogText().find(" | Source: orbEcom.eEcom.EcomMenu\r\nError Number "), std::string::npos);
    // Opening must not create the SQLite file as a side effect of the failed attempt.
    EXPECT_FALSE(std::filesystem::exists(inst.DefaultPath() + "job.db"));  // never created by opening
}

TEST(EcomMenu, ASettingsFileThatCannotBeReadEndsTheCallAndNoSettingsFileIsRewritten) {
    // Runs twice, breaking the machine file in one pass and the user file in the other.
    for (const bool machineBroken : {true, false}) {
        SCOPED_TRACE(machineBroken ? "machine file" : "user file");
        test::Installation inst;
        const std::string machine = inst.Registry().MachineFile();
        const std::string user = inst.Registry().UserFile();
        // DefaultPath is set nowhere: the error log's lookup of it would copy the default up.
        test::WriteFile(machine, "Windows Registry Editor Version 5.00\r\n\r\n"
                                 "[HKEY_LOCAL_MACHINE\\SOFTWARE\\orbit32\\frmsplash]\r\n"
                                 "\"DatabaseName\"=\"job.db\"\r\n\"SAPwd\"=\"s3cret\"\r\n");
        // The user file holds only its header, so any copy-up of a setting into it would show as a
        // change.
        test::WriteFile(user, "Windows Registry Editor Version 5.00\r\n\r\n");
        const std::string machineBefore = test::ReadFile(machine);
        const std::string userBefore = test::ReadFile(user);
        Module& m = inst.MakeModule();
        // Only the first read fails: the ones after it succeed and must still write nothing.
        const std::string broken = machineBroken ? machine : user;
        m.Registry().SetFileReader(test::FailingReads(broken, 1));
        MenuUi ui;
        eEcom(m).EcomMenu(ui, ui, Arguments());
        EXPECT_EQ(ui.menus, 0);
        ASSERT_EQ(ui.Transcript().size(), 1u);
        // The dialog names the unreadable file and the system's reason after the entry's source
        // and error number.
        EXPECT_EQ(ui.Transcript()[0].text, "Source: orbEcom.eEcom.EcomMenu\r\nError Number 75: The settings file " +
                                               broken + " cannot be read: Input/output error");
        // Both files must be byte for byte as they were, even though the reads after the failed
        // one succeed.
        EXPECT_EQ(test::ReadFile(machine), machineBefore);
        EXPECT_EQ(test::ReadFile(user), userBefore);
    }
}

// Two traps fire inside one call; only the first is reported, and the second call reports again,
// so the one-report limit lasts a single call.
TEST(EcomMenu, TwoFailuresInOneCallGiveOneReportAndTheNextCallReportsAgain) {
    test::Installation inst;
    Module& m = inst.MakeModule();
    MenuUi ui;
    // The hook runs on every menu, so each of the two calls plants both traps afresh.
    ui.onMenu = [](Session& s) {
        s.Trap("orbEcom.modQuote.WriteItems", [] { throw Failure(13, "Type mismatch"); });
        s.Trap("orbEcom.frmEcom.SendAllowed", [] { throw Failure(91, "Object variable not set"); });
    };
    eEcom(m).EcomMenu(ui, ui, Arguments());
    eEcom(m).EcomMenu(ui, ui, Arguments());
    // Two dialogs, one per call, and both are the `WriteItems` failure; the `SendAllowed` failure
    // produces none.
    ASSERT_EQ(ui.Transcript().size(), 2u);
    for (const auto& d : ui.Transcript()) {
        EXPECT_EQ(d.title, "ERROR");
        EXPECT_EQ(d.text, "Source: orbEcom.modQuote.WriteItems\r\nError Number 13: Type mismatch");
    }
    // The log matches the dialogs: one `WriteItems` entry per call and nothing from the second
    // trap.
    EXPECT_EQ(inst.LogText(),
                                  "13/12/2026 14:05:09 | Source: orbEcom.modQuote.WriteItems\r\n"
                                  "Error Number 13: Type mismatch\r\n"
                                  "13/12/2026 14:05:09 | Source: orbEcom.modQuote.WriteItems\r\n"
                                  "Error Number 13: Type mismatch\r\n");
}

// A server is local when it is "(local)" in any case, or the computer's name compared without
// case; any other name, and an empty one, is not.
TEST(EcomEntry, LocalServerAndBusinessNumberRules) {
    const struct {
        const char* server;
        const char* computer;
        bool local;
    } servers[] = {
        {"(local)", "SHOPPC", true}, {"(LOCAL)", "SHOPPC", true}, {"shoppc", "SHOPPC", true},
        {"SHOPPC", "shoppc", true},  {"SRV01", "SHOPPC", false}, {"", "SHOPPC", false},
    };
    for (const auto& c : servers) EXPECT_EQ(IsLocalServer(c.server, c.computer), c.local) << c.server;

    // Blanks are removed anywhere, then the digits are cut to 11; "74077011037001" keeps its first
    // 11, and shorter or empty input is kept as is.
    const std::pair<const char*, const char*> numbers[] = {
        {"74 077 011 037", "74077011037"}, {" 740 770 110 37 ", "74077011037"},
        {"74077011037001", "74077011037"}, {"", ""}, {"123", "123"},
    };
    for (const auto& [given, stored] : numbers) EXPECT_EQ(BusinessNumber(given), stored) << given;
}

TEST(EcomEntry, MessageTypesAndDocumentTypeLines) {
    const auto rows = BuildMsgTypes();
    ASSERT_EQ(rows.size(), 12u);
    // Each pair is a row's display width and how many of its characters are trailing blanks, in
    // the order of `BuildMsgTypes`.
    const std::pair<std::size_t, std::size_t> lengths[] = {{20, 3}, {20, 1}, {20, 2}, {24, 11}, {20, 4}, {20, 1},
                                                           {28, 18}, {22, 9}, {26, 15}, {19, 0}, {19, 4}, {19, 5}};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string& d = rows[i].display;
        EXPECT_EQ(d.size(), lengths[i].first) << rows[i].element;
        // Trailing blanks are the size minus the position after the last non-blank; for an
        // all-blank display, npos + 1 wraps to 0 and the whole width counts.
        EXPECT_EQ(d.size() - (d.find_last_not_of(' ') + 1), lengths[i].second) << rows[i].element;
    }
    EXPECT_EQ(rows[1].element, "QML_Quote");
    // The doctype is built from the element name and the same 2.03 version that `DTDVersionLine`
    // writes.
    EXPECT_EQ(DocTypeLine(OutgoingType::Quote), "<!DOCTYPE QML_Quote SYSTEM \"../DTD/QML_Quote_2.03.dtd\">");
    EXPECT_EQ(DocTypeLine(OutgoingType::ReActivateInvoice),
              "<!DOCTYPE QML_ReActivateInvoice SYSTEM \"../DTD/QML_ReActivateInvoice_2.03.dtd\">");
    EXPECT_EQ(DTDVersionLine(), "<DTDVersion Value = \"2.03\"/>");
}

}  // namespace
}  // namespace doz
