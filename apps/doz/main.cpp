// doz: the command-line host. It fills the module's nine call values (from its
// options, else from the job database), calls the module entry and answers the
// module's questions at the console.
#include <getopt.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "core/failure.h"
#include "core/path_style.h"
#include "browser/item_editor.h"
#include "menu/login.h"
#include "browser/message_browser.h"
#include "browser/resend.h"
#include "browser/utilities.h"
#include "core/text.h"
#include "db/db_access.h"
#include "entry/ecom.h"
#include "host/installer.h"
#include "host/job_database.h"
#include "host/host_values.h"
#include "log/error_log.h"
#include "menu/record_sets.h"
#include "menu/send_menu.h"
#include "qml_in/dispatch.h"
#include "report_pdf/report_pdf.h"
#include "reports/report_files.h"
#include "settings/registry.h"
#include "ui/console_ui.h"

namespace {

using namespace doz;

constexpr const char* kUsage = R"(Usage: doz [OPTIONS] COMMAND [ARGS]

The electronic-commerce module of the repair shop's job system, run from the
command line. Settings come from the registry files named by
DOZ_MACHINE_REGISTRY (default /etc/orbit32/machine.reg) and DOZ_USER_REGISTRY
(default $XDG_CONFIG_HOME/orbit32/user.reg).

Commands:
  demo DIR            make a complete demo installation in DIR (settings, SQLite
                      job database, mailbox folders, images) and print the
                      export lines that select it
  init DIR            make a shop's own installation in DIR: the settings, the
                      mailbox folders, the report layouts and an empty job
                      database holding only the shop (--shop-name, --shop-abn,
                      asked when not given); on SQLite in DIR, or on an empty
                      PostgreSQL database with --pg-database (schema and
                      procedures installed); a database that holds rows is
                      refused and left as it is (exit status 1); prints the
                      export lines that select the installation
  migrate             copies the SQLite job database of the settings (or
                      --from FILE) into an empty PostgreSQL database given by
                      the --pg-... options, every row and id of every table, in
                      one transaction; prints each table with its row count; a
                      target that holds rows is refused (exit status 1)
  info                run the module entry and print the folders, database and
                      call state it settled (never a password)
  menu                the send menu for the job of --quote: lists the eleven
                      choices, takes one, carries it out, until it is closed
  load FILE           loads one received message from the home's unread/ folder;
                      exit status 0 when it was loaded and filed in read/, 1 when
                      it was refused or not loaded, 2 on a failure; a report
                      it shows is written as HTML and PDF (see --report-dir)
  reprint FILE        writes again the report of a message already loaded
                      (adjustment, quote request or notice), from the home's
                      read/ folder, changing nothing; exit status 0 when a
                      report was written, 1 when the message has none, 2 on a
                      failure
  inbox [FOLDER]      lists a mailbox folder (unread, the default; read; sent) in
                      job and message order: type, job, message number, file;
                      read and sent list only with --filter or --all
  process-all         loads every listed message of unread/ in order, asking for
                      each (Yes, No, Cancel); exit status 0 when all were
                      loaded, 1 when some stay, 2 on a failure
  delete FILE         moves a message of unread/ aside into the zip folder
                      without loading it
  view FILE           prints a message's XML (--folder: unread, read, sent); a
                      file that cannot be parsed is printed as it stands, under
                      the first error found in it
  resend FILE         sends a quotation of sent/ again under the job's next
                      message number (after the utilities login)
  items               the send state of the items of the job of --quote;
                      --all-added marks every item added, --rewind puts every
                      sent item back to the state it was last sent in
  utilities           after the utilities login, the job's last message number,
                      images sent and authorised amount; --msgno N,
                      --images TEXT and --clear-images change and save them
                      (N a whole number from 0 to 999; another is refused)
  send CHOICE         one send for the job of --quote, CHOICE one of quote,
                      inspection, invoice, reactivate, decline, total-loss,
                      adjustment; exit status 0 when the message was sent and
                      recorded, 1 when a check refused it or it was cancelled,
                      2 on a failure

The nine values the host passes to the module:
  --quote NO          the open job's quote number (none: no job is open)
  --repairer-id ID    the shop's identifier with the insurer
  --repairer-abn ABN  the shop's business number
  --repairer-name N   the shop's name
  --make M, --model M, --body B
                      the job vehicle's make, model and body style
  --insurer-abn ABN   the insurer's business number
  --insurer-name N    the insurer's name
A value not given is filled from the job database as the host fills it: the
shop's name and business number from CINFO; the repairer identifier, business
number and name of the job's insurer (quote1.insurer_id), or with no job of the
first insurer trading through this channel (Insurer.ecom = 1); the vehicle from
the job's car row (car.rego = quote1.rego).

Answers to the module's questions:
  --answer TEXT       the next answer (repeatable; in the order asked)
  --answers-file FILE one answer a line
  --report-dir DIR    where reports are written as HTML and PDF (default: the
                      home's reports/ folder)
With answers given, the terminal is never read; when they run out the safe
answer (No, Cancel, empty text) is taken. Without any, answers are read from
standard input.

  -h, --help          show this help

Installation options (init, migrate):
  --shop-name N, --shop-abn ABN
                      init: the shop's name and business number
  --pg-server HOST    the PostgreSQL server (default localhost)
  --pg-port PORT      its port (default 5432)
  --pg-database DB    the job database on it (init: on PostgreSQL, not SQLite)
  --pg-user ROLE      the role the module signs in as (default orbit32)
  --pg-driver NAME    the ODBC driver (default PostgreSQL Unicode)
  --from FILE         migrate: the SQLite job database to copy
The role's password is taken from the DOZ_PG_PASSWORD environment variable, or
read from the terminal without echo; never from the command line, where every
user of the computer could see it. init keeps it in DIR's machine.reg, which
only its owner may read.

Browser and tool options:
  --filter Q          inbox: only the files of job Q (read and sent)
  --all               inbox: every file (read and sent)
  --folder F          view: the folder of the file (unread, read, sent)
  --all-added, --rewind                     items: see above
  --msgno N, --images TEXT, --clear-images  utilities: see above

Exit status: 0 on success, 1 when refused or not done, 2 on a failure (a usage
error also gives 2).
)";

// The exit statuses the help promises.
constexpr int kDone = 0;
constexpr int kRefused = 1;
constexpr int kFailure = 2;

enum OptionId {
    kQuote = 1000, kRepairerId, kRepairerAbn, kRepairerName, kMake, kModel, kBody, kInsurerAbn, kInsurerName,
    kAnswer, kAnswersFile, kReportDir, kFilter, kAll, kFolder, kAllAdded, kRewind, kMsgno, kImages, kClearImages,
    kShopName, kShopAbn, kPgServer, kPgPort, kPgDatabase, kPgUser, kPgDriver, kFrom
};

// What init and migrate take from the command line.
struct InstallOptions {
    std::optional<std::string> shopName;
    std::optional<std::string> shopAbn;
    settings::PostgresValues postgres{.driver = "PostgreSQL Unicode", .server = "localhost", .port = "5432",
                                      .database = "", .user = "orbit32", .password = ""};
    std::string from;
};

// What the browser and tool commands take from the command line.
struct ToolOptions {
    std::string filter;
    bool all = false;
    std::string folder = "unread";
    bool allAdded = false;
    bool rewind = false;
    std::optional<std::string> msgno;
    std::optional<std::string> images;
    bool clearImages = false;
};

// Prints the rows of the item editor, one item a line.
void PrintItems(const db::Recordset& items) {
    std::cout << "Seq  ItemNo  ToSend  Sent  MsgNo  Category  Report  Deleted  Description\n";
    db::Recordset rows = items;
    for (rows.MoveFirst(); !rows.Eof(); rows.MoveNext()) {
        auto text = [&](const char* f, std::size_t width) {
            std::string t = rows[f].AsText();
            if (t.size() < width) t.append(width - t.size(), ' ');
            return t;
        };
        std::cout << text("seq_no", 5) << text("itemno", 8) << text("tosend", 8) << text("sent", 6)
                  << text("mesgno", 7) << text("category", 10) << (rows["report_on"].AsBool() ? "yes     " : "no      ")
                  << (rows["delitem"].AsBool() ? "yes      " : "no       ") << rows["script"].AsText() << "\n";
    }
}

// A mailbox folder as the browser lists it.
void PrintRows(const browser::MessageBrowser& b) {
    auto pad = [](std::string t, std::size_t width) {
        if (t.size() < width) t.append(width - t.size(), ' ');
        return t + "  ";
    };
    std::cout << pad("Message Type", 28) << pad("Quote No.", 12) << pad("Msg No", 6) << "File Name\n";
    for (const browser::MessageRow& r : b.Rows())
        std::cout << pad(r.type, 28) << pad(r.quoteNo, 12) << pad(r.messageNo, 6) << r.fileName << "\n";
}

// The console's print preview: each report is written as HTML and PDF into the report
// folder (--report-dir, else the home's reports/ folder) and its paths are printed.
class ReportingConsoleUi : public ui::ConsoleUi {
public:
    static inline std::string reportDir;
    int reportsShown = 0;
    // Reports written as HTML whose PDF could not be written.
    int pdfFailures = 0;

    void ShowXml(Session&, const std::string& caption, const std::string& text) override {
        std::cout << "[" << caption << "]\n" << text << "\n";
    }
    // The item editor at the console: the items, then what to do with them.
    void ShowItemEditor(Session& s) override {
        browser::ItemEditor editor(s);
        for (;;) {
            PrintItems(editor.Items());
            const auto a = InputBox("A  All Added Tags\nR  Rewind Tags\n1-10  sort by a column\nEmpty to close:",
                                    "Quote Items", "");
            const std::string answer = a ? ToUpper(Trim(*a)) : "";
            if (answer.empty()) break;
            if (answer == "A") editor.AddAllTags();
            else if (answer == "R") editor.RewindTags();
            else if (const auto n = ParseNumber(answer)) editor.SetOrder(static_cast<int>(*n) - 1);
        }
        editor.Close();
    }
    // The utilities window at the console.
    void ShowUtilities(Session& s) override {
        browser::Utilities u(s);
        for (;;) {
            std::cout << "Last Message:  " << u.messageNo << "\nImages Sent:   " << u.imagesSent << "\n";
            if (!u.AuthorisedText().empty()) std::cout << u.AuthorisedText() << "\n";
            const auto a = InputBox("M  Last Message\nI  Images Sent\nC  Clear Image Memory\nQ  Quote Items\n"
                                    "S  Save\nEmpty to undo and close:",
                                    "Untilities", "");
            const std::string answer = a ? ToUpper(Trim(*a)) : "";
            if (answer.empty()) return;
            if (answer == "M" || answer == "I") {
                std::string& box = answer == "M" ? u.messageNo : u.imagesSent;
                if (const auto text = InputBox(answer == "M" ? "Last Message:" : "Images Sent:", "Untilities", box))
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
    // The message browser at the console: the list, then a command.
    void ShowMessageBrowser(Session& s) override {
        browser::MessageBrowser b(s);
        for (;;) {
            std::cout << "[DOZ Messages] " << b.MsgFolder() << "\n";
            PrintRows(b);
            if (b.Selected() >= 0) std::cout << "Selected: " << b.Rows()[b.Selected()].fileName << "\n";
            const auto a = InputBox("U/R/S  unread, read, sent folder\nF Q  filter by job Q\nA  show all\n"
                                    "N  select row N (1 is the first)\nL  load/print\nP  process all\nD  delete\n"
                                    "T  re-print\nV  view\nE  re-send\nEmpty to close:",
                                    "DOZ Messages", "");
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

    void ShowReport(Session& s, const std::string& title, const std::string& name, const std::string& html) override {
        ++reportsShown;
        const std::string folder = reportDir.empty() ? reports::DefaultReportDir(s.call.EcomHome) : reportDir;
        const std::string htmlFile = reports::SaveReportHtml(folder, name, s.module.Host().clock(), html);
        std::cout << "[" << title << "] " << htmlFile << "\n";
        const std::string pdfFile = htmlFile.substr(0, htmlFile.size() - 5) + ".pdf";
        std::string error;
        // Apart from this process: Qt that cannot start aborts the process it is in, and
        // here that would come after the load's commit, before its outcome is told.
        if (report_pdf::WriteReportPdfInChild(html, pdfFile, title, &error)) {
            std::cout << "[" << title << "] " << pdfFile << "\n";
        } else {
            ++pdfFailures;
            std::cerr << "doz: the report could not be written as PDF (" << pdfFile << "): " << error
                      << "; the HTML report is " << htmlFile << "\n";
        }
    }
};

// A command carried out where the send menu would have opened; its status becomes the
// exit status, and a failure trapped while it ran makes it 2.
class CommandUi : public ReportingConsoleUi {
public:
    bool reached = false;
    int status = kFailure;

    void ShowSendMenu(Session& s) final {
        reached = true;
        const int failures = s.errorLog.Failures();
        status = Run(s);  // a failure that escapes is the entry's to report; the status stays 2
        if (trappedFailuresFail_ && s.errorLog.Failures() != failures) status = kFailure;
    }

protected:
    // A load or a send tells its failure in its own outcome: a report that fails after
    // the commit does not make the load undone.
    explicit CommandUi(bool trappedFailuresFail = true) : trappedFailuresFail_(trappedFailuresFail) {}
    virtual int Run(Session& s) = 0;

private:
    bool trappedFailuresFail_;
};

// Runs one browser or tool command where the send menu would have opened.
class TaskUi : public CommandUi {
public:
    explicit TaskUi(std::function<int(Session&)> task) : task_(std::move(task)) {}

private:
    int Run(Session& s) override { return task_(s); }
    std::function<int(Session&)> task_;
};

// Prints what the entry settled where the send menu would have opened.
class InfoUi : public CommandUi {
    int Run(Session& s) override {
        db::DbAccess& db = s.module.Db();
        std::cout << "Database engine:  " << db.Engine() << "\n";
        if (db.Engine() == "sqlite") {
            std::cout << "Database file:    " << db.DatabaseFile() << "\n";
        } else if (db.Engine() == "postgresql") {
            const auto& v = db.Postgres();
            std::cout << "Database:         " << v.database << " on " << v.server << ":" << v.port << " as "
                      << v.user << "\n";
        } else {
            const auto& v = db.Values();
            std::cout << "Database:         " << v.databaseName << " on " << v.serverName
                      << (v.instanceName.empty() ? "" : "\\" + v.instanceName) << "\n";
        }
        std::cout << "Server name:      " << s.serverName << "\n"
                  << "Server is local:  " << (s.serverIsLocal ? "yes" : "no") << "\n"
                  << "EcomHome:         " << s.call.EcomHome << "\n"
                  << "ImagesPath:       " << s.call.ImagesPath << "\n"
                  << "ZipPath:          " << s.call.ZipPath << "\n"
                  << "DefaultPath:      " << s.module.DefaultPath() << "\n"
                  << "CurrentQuoteNo:   " << s.call.CurrentQuoteNo << "\n"
                  << "RepairerID:       " << s.call.RepairerID << "\n"
                  << "RepairerABN:      " << s.call.RepairerABN << "\n"
                  << "RepairerName:     " << s.call.RepairerName << "\n"
                  << "CarMake:          " << s.call.CarMake << "\n"
                  << "CarModel:         " << s.call.CarModel.value_or("(none)") << "\n"
                  << "CarBodyStyle:     " << s.call.CarBodyStyle.value_or("(none)") << "\n"
                  << "InsurerABN:       " << s.call.InsurerABN << "\n"
                  << "InsurerName:      " << s.call.InsurerName << "\n"
                  << "Message types:    " << s.MsgTypes.size() << "\n";
        return kDone;
    }
};

// The send menu at the console: the choices as a numbered list, answered like any
// other question (from --answer, --answers-file or the terminal).
class MenuUi : public CommandUi {
    int Run(Session& s) override {
        menu::SendMenu m(s);
        m.Load();
        while (!m.Closed()) {
            std::string list;
            for (const menu::SendChoice c : menu::kAllChoices)
                list += (menu::Number(c) < 10 ? " " : "") + std::to_string(menu::Number(c)) +
                        (m.Enabled(c) ? "  " : " -") + menu::Choice(c).caption + "\n";
            const auto answer = InputBox(list + "Choice (empty to close):", menu::kSendMenuTitle, "");
            const std::string text = answer ? std::string(Trim(*answer)) : "";
            if (text.empty()) break;
            const auto n = ParseNumber(text);
            const auto index = menu::ChoiceNumbered(n ? static_cast<int>(*n) : 0);
            // The Shift rule: the version change is asked for on purpose.
            if (index == menu::SendChoice::VersionChange) m.KeyDown(1);
            if (!index || !m.Enabled(*index)) {
                const std::string reason = index ? m.DisabledReason(*index) : "";
                Tell("Choice " + text + " is not available for this job." + (reason.empty() ? "" : " " + reason));
                continue;
            }
            m.OptionClick(*index);
            if (index == menu::SendChoice::VersionChange && m.VersionFrameVisible()) ChooseVersion(m);
            else if (!menu::Choice(*index).actsAtOnce) m.OK();
        }
        return kDone;
    }

    void ChooseVersion(menu::SendMenu& m) {
        std::string list;
        const auto& versions = m.VersionChoices();
        for (std::size_t i = 0; i < versions.size(); ++i) list += std::to_string(i + 1) + "  " + versions[i] + "\n";
        const auto answer = InputBox(list + "Target DOV version:", "DOV Version Change", "");
        const auto n = answer ? ParseNumber(*answer) : std::nullopt;
        m.SelectVersion(n ? static_cast<int>(*n) - 1 : -1);
        m.OK();
    }
};

// One send without the list, for scripts; its outcome becomes the exit status.
class SendUi : public CommandUi {
public:
    explicit SendUi(menu::SendChoice choice) : CommandUi(false), choice_(choice) {}

private:
    int Run(Session& s) override {
        menu::SendMenu m(s);
        m.Load();
        if (!m.Enabled(choice_)) {
            std::cerr << "doz: " << m.NotAvailable(choice_) << "\n";
            return kRefused;
        }
        m.OptionClick(choice_);
        m.OK();
        switch (m.LastOutcome()) {
            case menu::Outcome::Sent: return kDone;
            case menu::Outcome::Failed: return kFailure;
            default: return kRefused;
        }
    }
    menu::SendChoice choice_;
};

// One load of a received message from unread/, or the reprint of one in read/,
// without the browser. A reprint changes nothing, so any failure in it (its report's
// too) is its failure.
class LoadUi : public CommandUi {
public:
    LoadUi(std::string file, bool reprint) : CommandUi(reprint), file_(std::move(file)), reprint_(reprint) {}

private:
    int Run(Session& s) override {
        const std::string folder = s.call.EcomHome + (reprint_ ? "read/" : "unread/");
        const qml_in::LoadOutcome outcome = qml_in::LoadMessage(s, folder, file_, 1, reprint_);
        if (outcome == qml_in::LoadOutcome::Failed) return kFailure;
        if (!reprint_) return outcome == qml_in::LoadOutcome::Loaded ? kDone : kRefused;
        if (reportsShown == 0) {
            std::cerr << "doz: " << file_ << " has no report to reprint\n";
            return kRefused;
        }
        return pdfFailures == 0 ? kDone : kFailure;
    }

    std::string file_;
    bool reprint_;
};

std::optional<menu::SendChoice> ChoiceOf(const std::string& name) {
    using C = menu::SendChoice;
    static const std::pair<const char*, C> kNames[] = {
        {"quote", C::Quote},         {"inspection", C::Inspection},        {"invoice", C::TaxInvoice},
        {"reactivate", C::ReActivateInvoice}, {"decline", C::Decline}, {"total-loss", C::TotalLoss},
        {"adjustment", C::AdjustmentNote}};
    for (const auto& [n, choice] : kNames)
        if (name == n) return choice;
    return std::nullopt;
}

int UsageError(const std::string& message) {
    std::cerr << "doz: " << message << "\nTry 'doz --help'.\n";
    return kFailure;
}

std::string ModuleFolder() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("/") : exe.parent_path().string() + "/";
}

// Where the failure that stopped the module was logged; nothing when the settings cannot say.
std::string LogNote(Module& module) {
    try {
        return " and kept in " + log::LogFileIn(module.DefaultPath());
    } catch (const Failure&) {
        return "";
    }
}

// Runs the module entry with a Ui whose send menu does the command's work; the command's
// status, or 2 when the module could not start.
int RunEntry(CommandUi& ui, const host::GivenValues& given, const std::vector<std::string>& answers) {
    Module module(settings::Registry::FromEnvironment(), Platform{.moduleFolder = ModuleFolder()});
    if (!answers.empty()) ui.SetAnswers(answers);
    EcomArguments arguments;
    if (auto connection = module.Db().GetConnection()) arguments = host::FillFromJobDatabase(*connection, given);
    if (eEcom(module).EcomMenu(ui, arguments) == EntryOutcome::SettingNeeded) return kRefused;
    if (ui.reached) return ui.status;
    std::cerr << "doz: the module could not start (the failure is shown above" << LogNote(module) << ")\n";
    return kFailure;
}

int RunSend(const std::string& choiceName, const host::GivenValues& given, const std::vector<std::string>& answers) {
    const std::optional<menu::SendChoice> choice = ChoiceOf(choiceName);
    if (!choice) return UsageError("unknown send choice '" + choiceName + "'");
    SendUi ui(*choice);
    return RunEntry(ui, given, answers);
}

int RunLoad(const std::string& file, bool reprint, const host::GivenValues& given,
            const std::vector<std::string>& answers) {
    if (!IsSafeFileNamePart(file))
        return UsageError(reprint ? "reprint takes the name of a file in the read folder"
                                  : "load takes the name of a file in the unread folder");
    LoadUi ui(file, reprint);
    return RunEntry(ui, given, answers);
}

int RunTask(const host::GivenValues& given, const std::vector<std::string>& answers,
            std::function<int(Session&)> task) {
    TaskUi ui(std::move(task));
    return RunEntry(ui, given, answers);
}

std::optional<browser::Folder> FolderNamed(const std::string& name) {
    if (name == "unread") return browser::Folder::Unread;
    if (name == "read") return browser::Folder::Read;
    if (name == "sent") return browser::Folder::Sent;
    return std::nullopt;
}

// Opens the browser on a folder with the file listed and selected; false when it is not there.
bool SelectFile(browser::MessageBrowser& b, browser::Folder folder, const std::string& file) {
    b.ShowFolder(folder);
    if (folder != browser::Folder::Unread) b.ShowAll();
    const int row = b.Find(file);
    if (row < 0) {
        std::cerr << "doz: " << file << " is not listed in " << b.MsgFolder() << "\n";
        return false;
    }
    b.Select(row);
    return true;
}

int RunBrowserCommand(const std::string& command, const std::string& file, const ToolOptions& o,
                      const host::GivenValues& given, const std::vector<std::string>& answers) {
    if (!file.empty() && !IsSafeFileNamePart(file)) return UsageError(command + " takes the name of a file");
    const auto folder = FolderNamed(command == "inbox" && !file.empty() ? file : o.folder);
    if (!folder) return UsageError("unknown folder '" + (command == "inbox" ? file : o.folder) + "'");
    return RunTask(given, answers, [&](Session& s) {
        browser::MessageBrowser b(s);
        if (command == "inbox") {
            b.ShowFolder(*folder);
            if (o.all) b.ShowAll();
            else if (!o.filter.empty()) b.EnterFilter(o.filter);
            PrintRows(b);
            if (*folder != browser::Folder::Unread && !o.all && o.filter.empty()) {
                std::cerr << "doz: the read and sent folders list only with --filter or --all\n";
                return kRefused;
            }
            return kDone;
        }
        if (command == "process-all") {
            b.ProcessAll();
            return b.Rows().empty() ? kDone : kRefused;
        }
        const browser::Folder where = command == "view" ? *folder
                                      : command == "resend" ? browser::Folder::Sent
                                                            : browser::Folder::Unread;
        if (!SelectFile(b, where, file)) return kRefused;
        if (command == "view") {
            b.View();
            return kDone;
        }
        if (command == "resend") {
            // The message resent stays where it is: only the outcome tells.
            const auto& row = b.Rows()[static_cast<std::size_t>(b.Selected())];
            switch (browser::Resend(s, b.MsgFolder(), file, row.type).outcome) {
                case browser::ResendOutcome::Resent: return kDone;
                case browser::ResendOutcome::Failed: return kFailure;
                default: return kRefused;
            }
        }
        b.Delete();
        return std::filesystem::exists(b.MsgFolder() + file) ? kRefused : kDone;
    });
}

// A tool command on the job of --quote, with the job's record sets open.
int RunOnJob(const char* command, const host::GivenValues& given, const std::vector<std::string>& answers,
             std::function<int(Session&)> task) {
    if (given.quoteNo.value_or("").empty()) return UsageError(std::string(command) + " needs --quote");
    return RunTask(given, answers, [&](Session& s) {
        // Asked first: the record sets of a job that is not there are the module's failure.
        const auto job = s.module.Db().DBGetRS(s.ui, "select qtnno from quote1 where qtnno = ?", {*given.quoteNo});
        if (!job) return kFailure;
        if (job->RecordCount() == 0) {
            std::cerr << "doz: there is no job " << *given.quoteNo << "\n";
            return kRefused;
        }
        menu::GetRecordSets(s);
        return task(s);
    });
}

int RunItems(const ToolOptions& o, const host::GivenValues& given, const std::vector<std::string>& answers) {
    return RunOnJob("items", given, answers, [&](Session& s) {
        browser::ItemEditor editor(s);
        if (o.allAdded) editor.AddAllTags();
        if (o.rewind) editor.RewindTags();
        PrintItems(editor.Items());
        return (o.allAdded || o.rewind) && !editor.Close() ? kFailure : kDone;
    });
}

int RunUtilities(const ToolOptions& o, const host::GivenValues& given, const std::vector<std::string>& answers) {
    return RunOnJob("utilities", given, answers, [&](Session& s) {
        if (!menu::Login(s)) return kRefused;
        browser::Utilities u(s);
        std::cout << "Last Message:  " << u.messageNo << "\nImages Sent:   " << u.imagesSent << "\n";
        if (!u.AuthorisedText().empty()) std::cout << u.AuthorisedText() << "\n";
        if (!o.msgno && !o.images && !o.clearImages) return kDone;
        if (o.msgno) u.messageNo = *o.msgno;
        if (o.images) u.imagesSent = *o.images;
        if (o.clearImages) u.ClearImages();
        return u.Save() ? kDone : kRefused;
    });
}

// A line from the terminal, asked on stderr so that stdout keeps only the export lines.
std::optional<std::string> Ask(const std::string& prompt, bool hidden) {
    std::cerr << prompt << std::flush;
    termios saved{};
    const bool quiet = hidden && isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (quiet) {
        termios silent = saved;
        silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &silent);
    }
    std::string line;
    const bool read = static_cast<bool>(std::getline(std::cin, line));
    if (quiet) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::cerr << "\n";
    }
    if (!read) return std::nullopt;
    return std::string(Trim(line));
}

// The PostgreSQL role's password: DOZ_PG_PASSWORD, else asked without echo.
bool TakePassword(settings::PostgresValues& pg) {
    if (const char* env = std::getenv("DOZ_PG_PASSWORD")) {
        pg.password = env;
        return true;
    }
    if (!isatty(STDIN_FILENO)) return false;
    const auto typed = Ask("Password of " + pg.user + " on " + pg.server + ": ", true);
    if (!typed) return false;
    pg.password = *typed;
    return true;
}

int RunInit(const std::string& folder, InstallOptions o) {
    for (auto [value, prompt] : {std::pair{&o.shopName, "The shop's name: "}, {&o.shopAbn, "Its business number: "}}) {
        if (!*value) *value = Ask(prompt, false);
        if (value->value_or("").empty()) return UsageError("init needs the shop's name and business number");
    }
    host::ShopDetails shop{.name = *o.shopName, .abn = *o.shopAbn, .postgres = std::nullopt};
    if (!o.postgres.database.empty()) {
        if (!TakePassword(o.postgres)) return UsageError("give the password in DOZ_PG_PASSWORD or at a terminal");
        shop.postgres = o.postgres;
    }
    try {
        const host::Installation made = host::InstallShop(folder, shop);
        std::cerr << "Installation made in " << made.folder << " for " << shop.name << ", with the job database "
                  << (shop.postgres ? shop.postgres->database + " on " + shop.postgres->server : made.database)
                  << "\nSelect it with these lines (or eval \"$(doz init DIR)\"):\n";
        std::cout << host::ExportLines(made);
        return kDone;
    } catch (const host::InstallationRefused& e) {
        std::cerr << "doz: " << e.what() << "\n";
        return kRefused;
    }
}

int RunMigrate(InstallOptions o) {
    if (o.postgres.database.empty()) return UsageError("migrate needs the target database (--pg-database)");
    std::string from = o.from;
    if (from.empty()) {
        settings::Registry registry = settings::Registry::FromEnvironment();
        db::DbAccess settingsDb(registry, [] { return std::string(); }, NativePathStyle());
        const bool opened = settingsDb.OpenConnection();
        if (settingsDb.Engine() != "sqlite") {
            std::cerr << "doz: the settings' job database is on " << settingsDb.Engine()
                      << ", not SQLite; give the SQLite file with --from\n";
            return kRefused;
        }
        if (!opened) throw *settingsDb.LastFailure();
        from = settingsDb.DatabaseFile();
    }
    if (!std::filesystem::is_regular_file(from)) {
        std::cerr << "doz: there is no SQLite job database " << from << "\n";
        return kRefused;
    }
    if (!TakePassword(o.postgres)) return UsageError("give the password in DOZ_PG_PASSWORD or at a terminal");
    auto source = db::Connection::OpenSqlite(from, false);
    auto target = host::OpenPostgres(o.postgres);
    try {
        const auto copied = host::CopyJobDatabase(*source, *target);
        std::cout << "Copied " << from << " into " << o.postgres.database << " on " << o.postgres.server << ":\n";
        for (const auto& [table, rows] : copied) std::cout << "  " << table << " " << rows << "\n";
        return kDone;
    } catch (const host::DatabaseNotEmpty& e) {
        std::cerr << "doz: the PostgreSQL database " << o.postgres.database << ": " << e.what() << "\n";
        return kRefused;
    }
}

int RunDemo(const std::string& folder) {
    if (host::HoldsDemoInstallation(folder)) {
        std::cerr << "doz: " << folder << " already holds a demo installation; choose an empty folder.\n";
        return kRefused;
    }
    const host::Installation demo = host::InstallDemo(folder);
    std::cerr << "Demo installation made in " << demo.folder << "\n"
              << "Select it with these lines (or eval \"$(doz demo DIR)\"):\n";
    std::cout << host::ExportLines(demo);
    return kDone;
}

}  // namespace

int main(int argc, char** argv) {
    static const option kOptions[] = {
        {"quote", required_argument, nullptr, kQuote},
        {"repairer-id", required_argument, nullptr, kRepairerId},
        {"repairer-abn", required_argument, nullptr, kRepairerAbn},
        {"repairer-name", required_argument, nullptr, kRepairerName},
        {"make", required_argument, nullptr, kMake},
        {"model", required_argument, nullptr, kModel},
        {"body", required_argument, nullptr, kBody},
        {"insurer-abn", required_argument, nullptr, kInsurerAbn},
        {"insurer-name", required_argument, nullptr, kInsurerName},
        {"answer", required_argument, nullptr, kAnswer},
        {"answers-file", required_argument, nullptr, kAnswersFile},
        {"report-dir", required_argument, nullptr, kReportDir},
        {"filter", required_argument, nullptr, kFilter},
        {"all", no_argument, nullptr, kAll},
        {"folder", required_argument, nullptr, kFolder},
        {"all-added", no_argument, nullptr, kAllAdded},
        {"rewind", no_argument, nullptr, kRewind},
        {"msgno", required_argument, nullptr, kMsgno},
        {"images", required_argument, nullptr, kImages},
        {"clear-images", no_argument, nullptr, kClearImages},
        {"shop-name", required_argument, nullptr, kShopName},
        {"shop-abn", required_argument, nullptr, kShopAbn},
        {"pg-server", required_argument, nullptr, kPgServer},
        {"pg-port", required_argument, nullptr, kPgPort},
        {"pg-database", required_argument, nullptr, kPgDatabase},
        {"pg-user", required_argument, nullptr, kPgUser},
        {"pg-driver", required_argument, nullptr, kPgDriver},
        {"from", required_argument, nullptr, kFrom},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    host::GivenValues given;
    std::vector<std::string> answers;
    ToolOptions tools;
    InstallOptions install;
    try {
        int c;
        while ((c = getopt_long(argc, argv, "h", kOptions, nullptr)) != -1) {
            switch (c) {
                case kQuote: given.quoteNo = optarg; break;
                case kRepairerId: given.repairerId = optarg; break;
                case kRepairerAbn: given.repairerAbn = optarg; break;
                case kRepairerName: given.repairerName = optarg; break;
                case kMake: given.carMake = optarg; break;
                case kModel: given.carModel = optarg; break;
                case kBody: given.carBodyStyle = optarg; break;
                case kInsurerAbn: given.insurerAbn = optarg; break;
                case kInsurerName: given.insurerName = optarg; break;
                case kAnswer: answers.emplace_back(optarg); break;
                case kAnswersFile:
                    for (std::string& a : ui::ConsoleUi::LoadAnswersFile(optarg)) answers.push_back(std::move(a));
                    break;
                case kReportDir: ReportingConsoleUi::reportDir = optarg; break;
                case kFilter: tools.filter = optarg; break;
                case kAll: tools.all = true; break;
                case kFolder: tools.folder = optarg; break;
                case kAllAdded: tools.allAdded = true; break;
                case kRewind: tools.rewind = true; break;
                case kMsgno: tools.msgno = optarg; break;
                case kImages: tools.images = optarg; break;
                case kClearImages: tools.clearImages = true; break;
                case kShopName: install.shopName = optarg; break;
                case kShopAbn: install.shopAbn = optarg; break;
                case kPgServer: install.postgres.server = optarg; break;
                case kPgPort: install.postgres.port = optarg; break;
                case kPgDatabase: install.postgres.database = optarg; break;
                case kPgUser: install.postgres.user = optarg; break;
                case kPgDriver: install.postgres.driver = optarg; break;
                case kFrom: install.from = optarg; break;
                case 'h': std::cout << kUsage; return kDone;
                default: return UsageError("unknown option");
            }
        }
        if (optind >= argc) return UsageError("no command given");
        const std::string command = argv[optind];
        const int rest = argc - optind - 1;
        if (command == "demo") {
            if (rest != 1) return UsageError("demo takes one folder");
            return RunDemo(argv[optind + 1]);
        }
        if (command == "init") {
            if (rest != 1) return UsageError("init takes one folder");
            return RunInit(argv[optind + 1], install);
        }
        if (command == "migrate") {
            if (rest != 0) return UsageError("migrate takes no arguments");
            return RunMigrate(install);
        }
        if (command == "menu") {
            if (rest != 0) return UsageError("menu takes no arguments");
            MenuUi ui;
            return RunEntry(ui, given, answers);
        }
        if (command == "load") {
            if (rest != 1) return UsageError("load takes one file name");
            return RunLoad(argv[optind + 1], false, given, answers);
        }
        if (command == "reprint") {
            if (rest != 1) return UsageError("reprint takes one file name");
            return RunLoad(argv[optind + 1], true, given, answers);
        }
        if (command == "inbox" || command == "process-all") {
            if (rest > (command == "inbox" ? 1 : 0)) return UsageError(command + " takes no file name");
            return RunBrowserCommand(command, rest ? argv[optind + 1] : "", tools, given, answers);
        }
        if (command == "delete" || command == "view" || command == "resend") {
            if (rest != 1) return UsageError(command + " takes one file name");
            return RunBrowserCommand(command, argv[optind + 1], tools, given, answers);
        }
        if (command == "items" || command == "utilities") {
            if (rest != 0) return UsageError(command + " takes no arguments");
            return command == "items" ? RunItems(tools, given, answers) : RunUtilities(tools, given, answers);
        }
        if (command == "send") {
            if (rest != 1) return UsageError("send takes one choice");
            return RunSend(argv[optind + 1], given, answers);
        }
        if (command == "info") {
            if (rest != 0) return UsageError("info takes no arguments");
            InfoUi ui;
            return RunEntry(ui, given, answers);
        }
        return UsageError("unknown command '" + command + "'");
    } catch (const Failure& f) {
        std::cerr << "doz: " << f.Description() << "\n";
        return kFailure;
    } catch (const std::exception& e) {
        std::cerr << "doz: " << e.what() << "\n";
        return kFailure;
    }
}
