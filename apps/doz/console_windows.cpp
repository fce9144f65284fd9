/*
 * Console versions of the module's windows. Each Show method builds the module's own model for its
 * window (send menu, item editor, utilities, message browser), prints that model's state to
 * stdout, and loops asking for a command through the session's Ui InputBox until an empty answer
 * closes it. Answers are trimmed, letter commands are upper-cased, and typed numbers are 1-based,
 * so each becomes a 0-based index by subtracting one. Reports go to the ReportFiler built by the
 * constructor.
 */
#include "console_windows.h"

#include <iostream>
#include <optional>

#include "browser/item_editor.h"
#include "browser/utilities.h"
#include "core/text.h"
#include "entry/session.h"
#include "menu/send_menu.h"

namespace doz::console {

namespace {

// Choice 11 asks the version it changes to.
void ChooseVersion(Session& s, menu::SendMenu& m) {
    // Versions are listed from 1, so an answer of "2" passes index 1 to SelectVersion. A cancelled
    // or non-numeric answer passes -1. OK is called in every case.
    std::string list;
    const auto& versions = m.VersionChoices();
    for (std::size_t i = 0; i < versions.size(); ++i) list += std::to_string(i + 1) + "  " + versions[i] + "\n";
    const auto answer = s.ui.InputBox(list + "Target DOV version:", "DOV Version Change", "");
    const auto n = answer ? ParseNumber(*answer) : std::nullopt;
    m.SelectVersion(n ? static_cast<int>(*n) - 1 : -1);
    m.OK();
}

}  // namespace

// Walks a local Recordset made from `items`, because moving the cursor needs a non-const one.
void PrintItems(const db::Recordset& items) {
    std::cout << "Seq  ItemNo  ToSend  Sent  MsgNo  Category  Report  Deleted  Description\n";
    db::Recordset rows = items;
    for (rows.MoveFirst(); !rows.Eof(); rows.MoveNext()) {
        // Pads to the column width but never cuts. A 9-character item number fills its 8 columns
        // and pushes the rest of the line to the right.
        auto text = [&](const char* f, std::size_t width) {
            std::string t = rows[f].AsText();
            if (t.size() < width) t.append(width - t.size(), ' ');
            return t;
        };
        // The two flags print as fixed-width yes/no to line up with the header. The script text is
        // printed last and unpadded.
        std::cout << text("seq_no", 5) << text("itemno", 8) << text("tosend", 8) << text("sent", 6)
                  << text("mesgno", 7) << text("category", 10) << (rows["report_on"].AsBool() ? "yes     " : "no      ")
                  << (rows["delitem"].AsBool() ? "yes      " : "no       ") << rows["script"].AsText() << "\n";
    }
}

// Each field is padded to 28, 12 and 6 characters and followed by two spaces, matching the header
// line.
void PrintRows(const browser::MessageBrowser& b) {
    auto pad = [](std::string t, std::size_t width) {
        if (t.size() < width) t.append(width - t.size(), ' ');
        return t + "  ";
    };
    std::cout << pad("Message Type", 28) << pad("Quote No.", 12) << pad("Msg No", 6) << "File Name\n";
    for (const browser::MessageRow& r : b.Rows())
        std::cout << pad(r.type, 28) << pad(r.quoteNo, 12) << pad(r.messageNo, 6) << r.fileName << "\n";
}

ConsoleWindows::ConsoleWindows(reports::PdfWriter& pdf, std::string reportDir) : reports_(pdf, std::move(reportDir)) {}

// The choices as a numbered list, answered like any other question (from --answer,
// --answers-file or the terminal).
void ConsoleWindows::ShowSendMenu(Session& s) {
    // The menu is loaded once. The loop ends when the menu reports itself closed or the answer is
    // empty.
    menu::SendMenu m(s);
    m.Load();
    while (!m.Closed()) {
        std::string list;
        // Each choice number is right-aligned to two characters, and a disabled choice gets a dash
        // before its caption. Choice 3 enabled prints " 3  caption"; choice 11 disabled prints "11
        // -caption".
        for (const menu::SendChoice c : menu::kAllChoices)
            list += (menu::Number(c) < 10 ? " " : "") + std::to_string(menu::Number(c)) +
                    (m.Enabled(c) ? "  " : " -") + menu::Choice(c).caption + "\n";
        const auto answer = s.ui.InputBox(list + "Choice (empty to close):", menu::kSendMenuTitle, "");
        const std::string text = answer ? std::string(Trim(*answer)) : "";
        if (text.empty()) break;
        const auto n = ParseNumber(text);
        // A non-numeric answer becomes 0. Any number that ChoiceNumbered maps to no choice is
        // reported as not available, with no reason given.
        const auto index = menu::ChoiceNumbered(n ? static_cast<int>(*n) : 0);
        // The Shift rule: the version change is asked for on purpose.
        if (index == menu::SendChoice::VersionChange) m.KeyDown(1);
        if (!index || !m.Enabled(*index)) {
            const std::string reason = index ? m.DisabledReason(*index) : "";
            s.ui.Tell("Choice " + text + " is not available for this job." + (reason.empty() ? "" : " " + reason));
            continue;
        }
        // After the click, the version change goes on to ChooseVersion when its frame shows. Other
        // choices that do not act at once are confirmed with OK.
        m.OptionClick(*index);
        if (index == menu::SendChoice::VersionChange && m.VersionFrameVisible()) ChooseVersion(s, m);
        else if (!menu::Choice(*index).actsAtOnce) m.OK();
    }
}

// The session is unused; the caption is printed in brackets above the text.
void ConsoleWindows::ShowXml(Session&, const std::string& caption, const std::string& text) {
    std::cout << "[" << caption << "]\n" << text << "\n";
}

// The items, then what to do with them.
void ConsoleWindows::ShowItemEditor(Session& s) {
    // "A" and "R" act on the tags, and a number N is passed to SetOrder as column N-1. Any other
    // answer just reprints the items. Close runs only after the empty answer ends the loop.
    browser::ItemEditor editor(s);
    for (;;) {
        PrintItems(editor.Items());
        const auto a = s.ui.InputBox("A  All Added Tags\nR  Rewind Tags\n1-10  sort by a column\nEmpty to close:",
                                     "Quote Items", "");
        const std::string answer = a ? ToUpper(Trim(*a)) : "";
        if (answer.empty()) break;
        if (answer == "A") editor.AddAllTags();
        else if (answer == "R") editor.RewindTags();
        else if (const auto n = ParseNumber(answer)) editor.SetOrder(static_cast<int>(*n) - 1);
    }
    editor.Close();
}

// At a terminal the agent's pass is shown where the menu is, so the menu waits for it.
void ConsoleWindows::StartTransferAgent(const std::string& program) {
    // RunProgram returns the agent's exit status, which is printed once the agent is done.
    const int status = RunProgram(program);
    std::cout << "The transfer agent ended with exit status " << status << "\n";
}

void ConsoleWindows::ShowUtilities(Session& s) {
    // An empty answer returns without saving, which is the undo the prompt offers. "S" returns
    // only when Save succeeds; otherwise the window is shown again.
    browser::Utilities u(s);
    for (;;) {
        std::cout << "Last Message:  " << u.messageNo << "\nImages Sent:   " << u.imagesSent << "\n";
        if (!u.AuthorisedText().empty()) std::cout << u.AuthorisedText() << "\n";
        const auto a = s.ui.InputBox("M  Last Message\nI  Images Sent\nC  Clear Image Memory\nQ  Quote Items\n"
                                     "S  Save\nEmpty to undo and close:",
                                     "Untilities", "");
        const std::string answer = a ? ToUpper(Trim(*a)) : "";
        if (answer.empty()) return;
        if (answer == "M" || answer == "I") {
            // The field is edited through a reference, with its current value offered as the
            // default; a cancelled input leaves it unchanged.
            std::string& box = answer == "M" ? u.messageNo : u.imagesSent;
            if (const auto text = s.ui.InputBox(answer == "M" ? "Last Message:" : "Images Sent:", "Untilities", box))
                box = *text;
        } else if (answer == "C") {
            u.ClearImages();
        } else if (answer == "Q") {
            u.Items();
        } else if (answer == "S" && u.Save()) {
            return;
        }
    }
}

// The list, then a command.
void ConsoleWindows::ShowMessageBrowser(Session& s) {
    browser::MessageBrowser b(s);
    for (;;) {
        std::cout << "[DOZ Messages] " << b.MsgFolder() << "\n";
        PrintRows(b);
        if (b.Selected() >= 0) std::cout << "Selected: " << b.Rows()[b.Selected()].fileName << "\n";
        const auto a = s.ui.InputBox("U/R/S  unread, read, sent folder\nF Q  filter by job Q\nA  show all\n"
                                     "N  select row N (1 is the first)\nL  load/print\nP  process all\nD  delete\n"
                                     "T  re-print\nV  view\nE  re-send\nEmpty to close:",
                                     "DOZ Messages", "");
        // Only the first character picks a letter command. For "F" the rest is the filter, so "f
        // 10056" filters by "10056". An answer that matches no letter is tried as a row number, so
        // "3" selects row index 2.
        const std::string answer(Trim(a.value_or("")));
        if (answer.empty()) return;
        const std::string command = ToUpper(answer.substr(0, 1));
        if (command == "U") b.ShowFolder(browser::Folder::Unread);
        else if (command == "R") b.ShowFolder(browser::Folder::Read);
        else if (command == "S") b.ShowFolder(browser::Folder::Sent);
        else if (command == "F") b.EnterFilter(std::string(Trim(answer.substr(1))));
        else if (command == "A") b.ShowAll();
        else if (command == "L") b.LoadPrint();
        else if (command == "P") b.ProcessAll();
        else if (command == "D") b.Delete();
        else if (command == "T") b.Reprint();
        else if (command == "V") b.View();
        else if (command == "E") b.Resend();
        else if (const auto n = ParseNumber(answer)) b.Select(static_cast<int>(*n) - 1);
    }
}

// The console's print preview: the report kept as HTML and PDF, its paths printed.
void ConsoleWindows::ShowReport(Session& s, const std::string& title, const std::string& name,
                                const std::string& html) {
    // A PDF that cannot be written is reported on stderr, and the window still returns normally.
    const reports::KeptReport kept = reports_.Keep(s, title, name, html, std::cout);
    if (!kept.pdfWritten) std::cerr << "doz: " << kept.PdfFailureText() << "\n";
}

}  // namespace doz::console
