// doz: the command-line host. It fills the module's nine call values (from its
// options, else from the job database), calls the module entry and answers the
// module's questions at the console. Every command is one row of kCommands, which
// also makes the help.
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

#include "console_windows.h"
#include "browser/item_editor.h"
#include "browser/message_browser.h"
#include "browser/resend.h"
#include "browser/utilities.h"
#include "core/failure.h"
#include "core/path_style.h"
#include "core/text.h"
#include "db/db_access.h"
#include "entry/ecom.h"
#include "hosting/host_values.h"
#include "hosting/installer.h"
#include "hosting/job_database.h"
#include "log/error_log.h"
#include "menu/login.h"
#include "menu/record_sets.h"
#include "menu/send_menu.h"
#include "qml_in/dispatch.h"
#include "qt/report_pdf/report_writer.h"
#include "settings/registry.h"
#include "ui/console_ui.h"

namespace {

using namespace doz;
using console::ConsoleWindows;

// The help around the commands, which the table fills in.
constexpr const char* kUsageHead = R"(Usage: doz [OPTIONS] COMMAND [ARGS]

The electronic-commerce module of the repair shop's job system, run from the
command line. Settings come from the registry files named by
DOZ_MACHINE_REGISTRY (default /etc/orbit32/machine.reg) and DOZ_USER_REGISTRY
(default $XDG_CONFIG_HOME/orbit32/user.reg).

Commands:
)";
// Below the command rows in the help: the host values, the answer options, the install and tool
// options, and the exit statuses. Usage() appends it after the last row of kCommands.
constexpr const char* kUsageTail = R"(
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
// A refusal, a cancel, a missing job or file, or a setting the entry needs. None of these is a
// failure.
constexpr int kRefused = 1;
// A failure, and also every usage error, since UsageError returns this value.
constexpr int kFailure = 2;

// What init and migrate take from the command line.
struct InstallOptions {
    // Left empty when the option is not given. RunInit then asks for it at the terminal, and
    // refuses an empty or unanswered value.
    std::optional<std::string> shopName;
    std::optional<std::string> shopAbn;
    // Starts from the defaults the help names. An empty database means init stays on SQLite, while
    // migrate refuses with a usage error. The password is never set from an option; only
    // TakePassword fills it.
    settings::PostgresValues postgres{.driver = "PostgreSQL Unicode", .server = "localhost", .port = "5432",
                                      .database = "", .user = "orbit32", .password = ""};
    // Empty means migrate takes the SQLite file named by the registry settings instead.
    std::string from;
};

// What the browser and tool commands take from the command line.
struct ToolOptions {
    // When it is not empty and --all is not given, the inbox lists only the rows of this job.
    std::string filter;
    bool all = false;
    // The folder used by view, delete, resend and process-all, and by inbox when no FOLDER
    // argument is given. It is checked by FolderNamed, so any other name is a usage error.
    std::string folder = "unread";
    bool allAdded = false;
    bool rewind = false;
    // Kept as text as given; utilities only copies it into the field it saves.
    std::optional<std::string> msgno;
    std::optional<std::string> images;
    bool clearImages = false;
};

// Everything the command line gave besides the command and its arguments.
struct Options {
    // Each value is optional. The gaps are filled from the job database when the session opens
    // (see RunOnSession).
    hosting::GivenValues given;
    // Gathered in command-line order from --answer and --answers-file together. Both options
    // append, so "--answer Yes --answers-file f" puts Yes before the file's lines.
    std::vector<std::string> answers;
    // Left empty when --report-dir is not given, and passed to ConsoleWindows as it stands.
    std::string reportDir;
    ToolOptions tools;
    InstallOptions install;
};

using Arguments = std::vector<std::string>;

// Maps the CHOICE argument of send to the send menu's choice. The names match the help of the send
// row. Any other name gives nullopt, which RunSend turns into a usage error.
std::optional<menu::SendChoice> ChoiceOf(const std::string& name) {
    using C = menu::SendChoice;
    static const std::pair<const char*, C> kNames[] = {
        {"quote", C::Quote},         {"inspection", C::Inspection},        {"invoice", C::TaxInvoice},
        {"reactivate", C::ReActivateInvoice}, {"decline", C::Decline}, {"total-loss", C::TotalLoss},
        {"adjustment", C::AdjustmentNote}};
    // A linear search over the seven pairs. The match is exact and case-sensitive, so "Quote" is
    // not found.
    for (const auto& [n, choice] : kNames)
        if (name == n) return choice;
    return std::nullopt;
}

// Prints the message and the help hint on stderr, and returns 2 so that callers can return its
// value directly.
int UsageError(const std::string& message) {
    std::cerr << "doz: " << message << "\nTry 'doz --help'.\n";
    return kFailure;
}

// The folder holding the running executable, always ending in '/'. It is read from Linux's
// /proc/self/exe link. If that cannot be read, "/" is returned rather than an empty path.
std::string ModuleFolder() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // For /opt/x/bin/doz this gives "/opt/x/bin/".
    return ec ? std::string("/") : exe.parent_path().string() + "/";
}

// Where the failure that stopped the module was logged; nothing when the settings cannot say.
std::string LogNote(Module& module) {
    // DefaultPath or LogFileIn may throw when the settings cannot name a folder. The note is then
    // left out, and the message in RunOnSession still ends cleanly with ")".
    try {
        return " and kept in " + log::LogFileIn(module.DefaultPath());
    } catch (const Failure&) {
        return "";
    }
}

// What a command does where the send menu would have opened; its status becomes the exit status.
using Task = std::function<int(Session&, ConsoleWindows&)>;

// Runs the module entry with the console's windows and `task` on its session: the task's
// status, 1 when a setting is needed, or 2 when the module could not start. A failure
// trapped while the task ran makes it 2, unless `trappedFailuresFail` is false: a load or
// a send tells its failure in its own outcome, and a report that fails after the commit
// does not make the load undone.
int RunOnSession(const Options& o, const Task& task, bool trappedFailuresFail = true) {
    // The console UI, the PDF writer and the windows are built before the module and live until
    // the entry returns, since the session's questions and reports go through them.
    ui::ConsoleUi ui;
    report_pdf::ChildPdfWriter pdf;
    ConsoleWindows windows(pdf, o.reportDir);
    Module module(settings::Registry::FromEnvironment(), Platform{.moduleFolder = ModuleFolder()});
    // The answers are set before the entry runs, so the very first question the module asks is
    // already answered from them.
    if (!o.answers.empty()) ui.SetAnswers(o.answers);
    EcomArguments arguments;
    // Values missing from the options are filled from the job database only when a connection can
    // be had. Without one, the default EcomArguments go to the entry as they are.
    if (auto connection = module.Db().GetConnection()) arguments = hosting::FillFromJobDatabase(*connection, o.given);
    // If the entry never calls the task (for example when it stops before showing), status stays
    // 2. It is only returned when the outcome is Shown.
    int status = kFailure;  // a failure that escapes the task is the entry's to report; the status stays 2
    const EntryOutcome outcome = eEcom(module).RunOnSession(ui, windows, arguments, [&](Session& s) {
        // Counting the error log's failures before and after the task tells whether the task
        // trapped a failure without throwing. With 3 before and 4 after, the status becomes 2 even
        // if the task returned 0.
        const int failures = s.errorLog.Failures();
        status = task(s, windows);
        if (trappedFailuresFail && s.errorLog.Failures() != failures) status = kFailure;
    });
    // SettingNeeded maps to 1, Shown to the task's status, and any other outcome to 2 after the
    // message below.
    if (outcome == EntryOutcome::SettingNeeded) return kRefused;
    if (outcome == EntryOutcome::Shown) return status;
    std::cerr << "doz: the module could not start (the failure is shown above" << LogNote(module) << ")\n";
    return kFailure;
}

// Prints what the entry settled.
int PrintInfo(Session& s) {
    // The printed block depends on the engine the entry settled: the file for sqlite, the server,
    // port and role for postgresql, and otherwise the server values. The password is never printed
    // in any branch.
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
        // An instance name is appended after a backslash. A database "jobs" on "srv" with instance
        // "A" prints "jobs on srv\A".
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

// Prints only; the task's return of 0 is the exit status unless a failure was trapped while
// printing.
int RunInfo(const Options& o, const Arguments&) {
    return RunOnSession(o, [](Session& s, ConsoleWindows&) { return PrintInfo(s); });
}

// The menu runs until it is closed at the console. Its own outcomes do not change the status,
// which is 0 unless a failure was trapped.
int RunMenu(const Options& o, const Arguments&) {
    return RunOnSession(o, [](Session& s, ConsoleWindows& windows) {
        windows.ShowSendMenu(s);
        return kDone;
    });
}

// One send without the list, for scripts; its outcome becomes the exit status.
int RunSend(const Options& o, const Arguments& a) {
    // a[0] always exists here, because main only runs send with exactly one argument.
    const std::optional<menu::SendChoice> found = ChoiceOf(a[0]);
    if (!found) return UsageError("unknown send choice '" + a[0] + "'");
    const menu::SendChoice choice = *found;
    // trappedFailuresFail is false: a failed send reports itself through LastOutcome, and a
    // failure logged after a successful send should not make the exit status 2.
    return RunOnSession(
        o,
        [choice](Session& s, ConsoleWindows&) {
            menu::SendMenu m(s);
            // Load must come before Enabled, because a choice's availability depends on the job's
            // state as loaded.
            m.Load();
            if (!m.Enabled(choice)) {
                std::cerr << "doz: " << m.NotAvailable(choice) << "\n";
                return kRefused;
            }
            // OptionClick then OK acts as the menu's own selection, so the same checks and
            // questions run as at the console.
            m.OptionClick(choice);
            m.OK();
            // Sent maps to 0 and Failed to 2. Every other outcome, cancelled or refused by a
            // check, maps to 1.
            switch (m.LastOutcome()) {
                case menu::Outcome::Sent: return kDone;
                case menu::Outcome::Failed: return kFailure;
                default: return kRefused;
            }
        },
        false);
}

// One load of a received message from unread/, or the reprint of one in read/,
// without the browser. A reprint changes nothing, so any failure in it (its report's
// too) is its failure.
int RunLoad(const Options& o, const std::string& file, bool reprint) {
    // The name is checked before any session opens. A name refused by the check is a usage error
    // (2) and never reaches the folder path built below.
    if (!IsSafeFileNamePart(file))
        return UsageError(reprint ? "reprint takes the name of a file in the read folder"
                                  : "load takes the name of a file in the unread folder");
    return RunOnSession(
        o,
        [&](Session& s, ConsoleWindows& windows) {
            // EcomHome is used as a folder prefix with "read/" or "unread/" appended directly, so
            // it is expected to end in a separator.
            const std::string folder = s.call.EcomHome + (reprint ? "read/" : "unread/");
            const qml_in::LoadOutcome outcome = reprint ? qml_in::ReprintMessage(s, folder, file)
                                                         : qml_in::LoadMessage(s, folder, file, qml_in::LoadMode::Alone);
            if (outcome == qml_in::LoadOutcome::Failed) return kFailure;
            // A load returns 0 only when Loaded; any other outcome that is not Failed returns 1.
            if (!reprint) return outcome == qml_in::LoadOutcome::Loaded ? kDone : kRefused;
            // A reprint that wrote no report means the message type has none, so it returns 1
            // rather than 0.
            if (windows.Reports().Kept() == 0) {
                std::cerr << "doz: " << file << " has no report to reprint\n";
                return kRefused;
            }
            // Reports were kept, but a PDF that failed to be written makes the reprint a failure
            // (2).
            return windows.Reports().PdfFailures() == 0 ? kDone : kFailure;
        },
        reprint);
}

// The folder names accepted by --folder and by the inbox argument. Any other name gives nullopt,
// which RunInBrowser reports as a usage error.
std::optional<browser::Folder> FolderNamed(const std::string& name) {
    if (name == "unread") return browser::Folder::Unread;
    if (name == "read") return browser::Folder::Read;
    if (name == "sent") return browser::Folder::Sent;
    return std::nullopt;
}

// Opens the browser on a folder with the file listed and selected; false when it is not there.
bool SelectFile(browser::MessageBrowser& b, browser::Folder folder, const std::string& file) {
    // The read and sent folders list nothing until ShowAll (see RunInbox). Without it, Find would
    // miss every file there.
    b.ShowFolder(folder);
    if (folder != browser::Folder::Unread) b.ShowAll();
    // A negative row means the file is not among the listed rows, even if it exists on disk.
    const int row = b.Find(file);
    if (row < 0) {
        std::cerr << "doz: " << file << " is not listed in " << b.MsgFolder() << "\n";
        return false;
    }
    // Selecting the row is what the later View, Delete or Resend acts on.
    b.Select(row);
    return true;
}

// The message browser at the console, for one command: the file named must be a plain
// name and the folder (the inbox's argument, else --folder) one the browser knows.
using BrowserTask = std::function<int(Session&, browser::MessageBrowser&, browser::Folder)>;
int RunInBrowser(const Options& options, const std::string& command, const std::string& file,
                 const std::string& folderName, const BrowserTask& task) {
    // An empty file (inbox without an argument, process-all) skips the name check. The folder name
    // is checked in every case, even for commands that then use a fixed folder.
    if (!file.empty() && !IsSafeFileNamePart(file)) return UsageError(command + " takes the name of a file");
    const auto folder = FolderNamed(folderName);
    if (!folder) return UsageError("unknown folder '" + folderName + "'");
    // The browser is built inside the session, so it lives only while the entry runs.
    return RunOnSession(options, [&](Session& s, ConsoleWindows&) {
        browser::MessageBrowser b(s);
        return task(s, b, *folder);
    });
}

int RunInbox(const Options& options, const Arguments& a) {
    const ToolOptions& o = options.tools;
    // The optional argument is used both as the name to check and as the folder name. "doz inbox
    // sent" checks "sent" against the name check and then selects the sent folder.
    const std::string named = a.empty() ? "" : a[0];
    return RunInBrowser(options, "inbox", named, named.empty() ? o.folder : named,
                        [&](Session&, browser::MessageBrowser& b, browser::Folder folder) {
                            b.ShowFolder(folder);
                            // --all takes precedence: when it is set, --filter is ignored.
                            if (o.all) b.ShowAll();
                            else if (!o.filter.empty()) b.EnterFilter(o.filter);
                            // The rows are printed before the check below, so "doz inbox read"
                            // prints an empty list and then returns 1 with a message.
                            console::PrintRows(b);
                            if (folder != browser::Folder::Unread && !o.all && o.filter.empty()) {
                                std::cerr << "doz: the read and sent folders list only with --filter or --all\n";
                                return kRefused;
                            }
                            return kDone;
                        });
}

int RunProcessAll(const Options& options, const Arguments&) {
    return RunInBrowser(options, "process-all", "", options.tools.folder,
                        [](Session&, browser::MessageBrowser& b, browser::Folder) {
                            // Each message asks Yes/No/Cancel through the UI. Whatever is still
                            // listed afterwards was not loaded, so a non-empty list returns 1.
                            b.ProcessAll();
                            return b.Rows().empty() ? kDone : kRefused;
                        });
}

int RunView(const Options& options, const Arguments& a) {
    return RunInBrowser(options, "view", a[0], options.tools.folder,
                        [&](Session&, browser::MessageBrowser& b, browser::Folder folder) {
                            // The file is looked for in the folder given by --folder, which
                            // defaults to unread.
                            if (!SelectFile(b, folder, a[0])) return kRefused;
                            b.View();
                            return kDone;
                        });
}

int RunResend(const Options& options, const Arguments& a) {
    const std::string& file = a[0];
    return RunInBrowser(options, "resend", file, options.tools.folder,
                        [&](Session& s, browser::MessageBrowser& b, browser::Folder) {
                            // The file is always looked for in sent/, whatever --folder says;
                            // --folder is only checked by RunInBrowser.
                            if (!SelectFile(b, browser::Folder::Sent, file)) return kRefused;
                            // The message resent stays where it is: only the outcome tells.
                            const auto& row = b.Rows()[static_cast<std::size_t>(b.Selected())];
                            // Resent maps to 0, Failed to 2, and any other outcome (a cancelled
                            // login, for example) to 1.
                            switch (browser::Resend(s, b.MsgFolder(), file, row.type).outcome) {
                                case browser::ResendOutcome::Resent: return kDone;
                                case browser::ResendOutcome::Failed: return kFailure;
                                default: return kRefused;
                            }
                        });
}

int RunDelete(const Options& options, const Arguments& a) {
    const std::string& file = a[0];
    return RunInBrowser(options, "delete", file, options.tools.folder,
                        [&](Session&, browser::MessageBrowser& b, browser::Folder) {
                            // Only files of unread/ can be deleted, whatever --folder says.
                            if (!SelectFile(b, browser::Folder::Unread, file)) return kRefused;
                            b.Delete();
                            // The outcome is judged by the file system: if the file is still in
                            // the folder after Delete, nothing was moved and the status is 1.
                            return std::filesystem::exists(b.MsgFolder() + file) ? kRefused : kDone;
                        });
}

// A tool command on the job of --quote, with the job's record sets open.
int RunOnJob(const char* command, const Options& o, const std::function<int(Session&)>& task) {
    // A missing or empty --quote gives a usage error (2) before any session opens.
    if (o.given.quoteNo.value_or("").empty()) return UsageError(std::string(command) + " needs --quote");
    return RunOnSession(o, [&](Session& s, ConsoleWindows&) {
        // Asked first: the record sets of a job that is not there are the module's failure.
        const auto job = s.DBGetRS("select qtnno from quote1 where qtnno = ?", {*o.given.quoteNo});
        // A null result means the query itself failed, which makes it 2. An empty result means the
        // job does not exist, which makes it 1.
        if (!job) return kFailure;
        if (job->RecordCount() == 0) {
            std::cerr << "doz: there is no job " << *o.given.quoteNo << "\n";
            return kRefused;
        }
        // The job's record sets are opened only after the job is known to exist, and the task runs
        // on them.
        menu::GetRecordSets(s);
        return task(s);
    });
}

int RunItems(const Options& options, const Arguments&) {
    const ToolOptions& o = options.tools;
    return RunOnJob("items", options, [&](Session& s) {
        browser::ItemEditor editor(s);
        // When both --all-added and --rewind are given, every item is first marked added and then
        // rewound.
        if (o.allAdded) editor.AddAllTags();
        if (o.rewind) editor.RewindTags();
        console::PrintItems(editor.Items());
        // Close, which saves, is only called when a change was asked for. The short-circuit means
        // a plain listing never calls it, and a failed Close returns 2.
        return (o.allAdded || o.rewind) && !editor.Close() ? kFailure : kDone;
    });
}

int RunUtilities(const Options& options, const Arguments&) {
    const ToolOptions& o = options.tools;
    return RunOnJob("utilities", options, [&](Session& s) {
        // The utilities login comes first. A refused or cancelled login returns 1 and shows
        // nothing.
        if (!menu::Login(s)) return kRefused;
        browser::Utilities u(s);
        std::cout << "Last Message:  " << u.messageNo << "\nImages Sent:   " << u.imagesSent << "\n";
        if (!u.AuthorisedText().empty()) std::cout << u.AuthorisedText() << "\n";
        // With no change options the command only shows the values and returns 0 without saving.
        if (!o.msgno && !o.images && !o.clearImages) return kDone;
        if (o.msgno) u.messageNo = *o.msgno;
        if (o.images) u.imagesSent = *o.images;
        if (o.clearImages) u.ClearImages();
        // The changed values are only kept by Save. A refused save, such as a message number
        // outside 0 to 999, returns 1.
        return u.Save() ? kDone : kRefused;
    });
}

// A line from the terminal, asked on stderr so that stdout keeps only the export lines.
std::optional<std::string> Ask(const std::string& prompt, bool hidden) {
    // Flushed so the prompt appears before the read blocks, even though stdout is a pipe under
    // eval.
    std::cerr << prompt << std::flush;
    termios saved{};
    // Echo is turned off only when hidden input is wanted, stdin is a terminal, and its settings
    // could be read. Otherwise the line is read as it is.
    const bool quiet = hidden && isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (quiet) {
        termios silent = saved;
        // Only ECHO is cleared; canonical line input stays on, so getline still ends at Enter.
        silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &silent);
    }
    std::string line;
    const bool read = static_cast<bool>(std::getline(std::cin, line));
    if (quiet) {
        // The saved terminal settings are restored before anything else is done with the line. The
        // newline stands in for the Enter that was not echoed.
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::cerr << "\n";
    }
    // End of input (Ctrl-D, or a closed pipe) gives nullopt, which differs from an empty line
    // given as "".
    if (!read) return std::nullopt;
    // Surrounding white space is trimmed, so a line of spaces counts as empty.
    return std::string(Trim(line));
}

// The PostgreSQL role's password: DOZ_PG_PASSWORD, else asked without echo.
bool TakePassword(settings::PostgresValues& pg) {
    // The variable wins whenever it is set, even when it is set to an empty string.
    if (const char* env = std::getenv("DOZ_PG_PASSWORD")) {
        pg.password = env;
        return true;
    }
    // Without the variable and without a terminal there is nobody to ask, so false is returned and
    // the caller reports a usage error.
    if (!isatty(STDIN_FILENO)) return false;
    const auto typed = Ask("Password of " + pg.user + " on " + pg.server + ": ", true);
    if (!typed) return false;
    pg.password = *typed;
    return true;
}

// Tells on stderr whether an agent was found beside doz, and the folder exchange it uses when the
// installation names one.
std::string AgentNote(const hosting::Installation& made) {
    if (made.agent.empty())
        return "No transfer agent (ravirora) beside doz: the send menu's first choice will not find one.\n";
    return "The transfer agent: " + made.agent +
           (made.exchange.empty() ? "" : ", over the folder exchange " + made.exchange) + "\n";
}

// The InstallOptions are taken by value, so the answers filled in below do not change the Options
// kept in main.
int RunInit(const std::string& folder, InstallOptions o) {
    // Each pair holds a pointer to one optional field and its prompt. A value not given on the
    // command line is asked at the terminal.
    for (auto [value, prompt] : {std::pair{&o.shopName, "The shop's name: "}, {&o.shopAbn, "Its business number: "}}) {
        if (!*value) *value = Ask(prompt, false);
        // Both a value given as "" and an unanswered prompt (end of input) give a usage error.
        if (value->value_or("").empty()) return UsageError("init needs the shop's name and business number");
    }
    hosting::ShopDetails shop{.name = *o.shopName, .abn = *o.shopAbn, .postgres = std::nullopt};
    // PostgreSQL is used only when --pg-database is given, and only then is a password needed.
    if (!o.postgres.database.empty()) {
        if (!TakePassword(o.postgres)) return UsageError("give the password in DOZ_PG_PASSWORD or at a terminal");
        shop.postgres = o.postgres;
    }
    try {
        const hosting::Installation made = hosting::InstallShop(folder, shop);
        // The report goes to stderr and only the export lines go to stdout, so eval "$(doz init
        // DIR)" sees nothing but them.
        std::cerr << "Installation made in " << made.folder << " for " << shop.name << ", with the job database "
                  << (shop.postgres ? shop.postgres->database + " on " + shop.postgres->server : made.database)
                  << "\n"
                  << AgentNote(made) << "Select it with these lines (or eval \"$(doz init DIR)\"):\n";
        std::cout << hosting::ExportLines(made);
        return kDone;
    } catch (const hosting::InstallationRefused& e) {
        std::cerr << "doz: " << e.what() << "\n";
        return kRefused;
    }
}

int RunMigrate(InstallOptions o) {
    // The target must be named: there is no default PostgreSQL database to copy into.
    if (o.postgres.database.empty()) return UsageError("migrate needs the target database (--pg-database)");
    std::string from = o.from;
    if (from.empty()) {
        settings::Registry registry = settings::Registry::FromEnvironment();
        // A DbAccess built only to read which database the registry names. Its path callback
        // returns an empty string.
        db::DbAccess settingsDb(registry, [] { return std::string(); }, NativePathStyle());
        const bool opened = settingsDb.OpenConnection();
        // The engine is checked before the open result. A settings file that names another engine
        // gets the hint about --from even when its connection also failed.
        if (settingsDb.Engine() != "sqlite") {
            std::cerr << "doz: the settings' job database is on " << settingsDb.Engine()
                      << ", not SQLite; give the SQLite file with --from\n";
            return kRefused;
        }
        if (!opened) throw *settingsDb.LastFailure();
        from = settingsDb.DatabaseFile();
    }
    // Checked before the password, so a missing file is reported without prompting first.
    if (!std::filesystem::is_regular_file(from)) {
        std::cerr << "doz: there is no SQLite job database " << from << "\n";
        return kRefused;
    }
    if (!TakePassword(o.postgres)) return UsageError("give the password in DOZ_PG_PASSWORD or at a terminal");
    auto source = db::Connection::OpenSqlite(from, false);
    auto target = hosting::OpenPostgres(o.postgres);
    try {
        // DatabaseNotEmpty is caught below and returns 1. Other failures reach main and return 2.
        const auto copied = hosting::CopyJobDatabase(*source, *target);
        std::cout << "Copied " << from << " into " << o.postgres.database << " on " << o.postgres.server << ":\n";
        // Each pair is a table name and its row count, printed in the order CopyJobDatabase
        // returns them.
        for (const auto& [table, rows] : copied) std::cout << "  " << table << " " << rows << "\n";
        return kDone;
    } catch (const hosting::DatabaseNotEmpty& e) {
        std::cerr << "doz: the PostgreSQL database " << o.postgres.database << ": " << e.what() << "\n";
        return kRefused;
    }
}

int RunDemo(const std::string& folder) {
    // A folder that already holds a demo installation is refused with 1 rather than written over.
    if (hosting::HoldsDemoInstallation(folder)) {
        std::cerr << "doz: " << folder << " already holds a demo installation; choose an empty folder.\n";
        return kRefused;
    }
    const hosting::Installation demo = hosting::InstallDemo(folder);
    std::cerr << "Demo installation made in " << demo.folder << "\n"
              << AgentNote(demo) << "Select it with these lines (or eval \"$(doz demo DIR)\"):\n";
    // As with init, the human text goes to stderr and the export lines alone to stdout.
    std::cout << hosting::ExportLines(demo);
    return kDone;
}

// One command: its name and arguments as the help shows them, how many arguments it
// takes (and the usage error for another number), its help, and what runs it.
struct Command {
    // The command word main matches against exactly, and also the first word of its help row.
    const char* name;
    // Shown after the name in the help; an empty string shows nothing.
    const char* arguments;
    // The inclusive range of argument counts. inbox accepts 0 or 1, so "doz inbox read x" with 2
    // is refused.
    std::size_t least, most;
    // Appended to the name, giving for example "send takes one choice".
    const char* wrongCount;  // after the command's name
    // The help text, one help line per newline-separated part, split apart by Usage().
    const char* help;        // lines apart by newlines
    // Called with every option read and only the arguments after the command name.
    int (*run)(const Options&, const Arguments&);
};

// The order here is the order of the help and of main's search. Names must be unique, since main
// stops at the first match.
const Command kCommands[] = {
    {"demo", "DIR", 1, 1, " takes one folder",
     "make a complete demo installation in DIR (settings, SQLite\n"
     "job database, mailbox folders, images) and print the\n"
     "export lines that select it",
     [](const Options&, const Arguments& a) { return RunDemo(a[0]); }},
    {"init", "DIR", 1, 1, " takes one folder",
     "make a shop's own installation in DIR: the settings, the\n"
     "mailbox folders, the report layouts and an empty job\n"
     "database holding only the shop (--shop-name, --shop-abn,\n"
     "asked when not given); on SQLite in DIR, or on an empty\n"
     "PostgreSQL database with --pg-database (schema and\n"
     "procedures installed); a database that holds rows is\n"
     "refused and left as it is (exit status 1); prints the\n"
     "export lines that select the installation",
     [](const Options& o, const Arguments& a) { return RunInit(a[0], o.install); }},
    {"migrate", "", 0, 0, " takes no arguments",
     "copies the SQLite job database of the settings (or\n"
     "--from FILE) into an empty PostgreSQL database given by\n"
     "the --pg-... options, every row and id of every table, in\n"
     "one transaction; prints each table with its row count; a\n"
     "target that holds rows is refused (exit status 1)",
     [](const Options& o, const Arguments&) { return RunMigrate(o.install); }},
    {"info", "", 0, 0, " takes no arguments",
     "run the module entry and print the folders, database and\n"
     "call state it settled (never a password)",
     RunInfo},
    {"menu", "", 0, 0, " takes no arguments",
     "the send menu for the job of --quote: lists the eleven\n"
     "choices, takes one, carries it out, until it is closed",
     RunMenu},
    {"load", "FILE", 1, 1, " takes one file name",
     "loads one received message from the home's unread/ folder;\n"
     "exit status 0 when it was loaded and filed in read/, 1 when\n"
     "it was refused or not loaded, 2 on a failure; a report\n"
     "it shows is written as HTML and PDF (see --report-dir)",
     [](const Options& o, const Arguments& a) { return RunLoad(o, a[0], false); }},
    {"reprint", "FILE", 1, 1, " takes one file name",
     "writes again the report of a message already loaded\n"
     "(adjustment, quote request or notice), from the home's\n"
     "read/ folder, changing nothing; exit status 0 when a\n"
     "report was written, 1 when the message has none, 2 on a\n"
     "failure",
     [](const Options& o, const Arguments& a) { return RunLoad(o, a[0], true); }},
    {"inbox", "[FOLDER]", 0, 1, " takes no file name",
     "lists a mailbox folder (unread, the default; read; sent) in\n"
     "job and message order: type, job, message number, file;\n"
     "read and sent list only with --filter or --all",
     RunInbox},
    {"process-all", "", 0, 0, " takes no file name",
     "loads every listed message of unread/ in order, asking for\n"
     "each (Yes, No, Cancel); exit status 0 when all were\n"
     "loaded, 1 when some stay, 2 on a failure",
     RunProcessAll},
    {"delete", "FILE", 1, 1, " takes one file name",
     "moves a message of unread/ aside into the zip folder\n"
     "without loading it",
     RunDelete},
    {"view", "FILE", 1, 1, " takes one file name",
     "prints a message's XML (--folder: unread, read, sent); a\n"
     "file that cannot be parsed is printed as it stands, under\n"
     "the first error found in it",
     RunView},
    {"resend", "FILE", 1, 1, " takes one file name",
     "sends a quotation of sent/ again under the job's next\n"
     "message number (after the utilities login)",
     RunResend},
    {"items", "", 0, 0, " takes no arguments",
     "the send state of the items of the job of --quote;\n"
     "--all-added marks every item added, --rewind puts every\n"
     "sent item back to the state it was last sent in",
     RunItems},
    {"utilities", "", 0, 0, " takes no arguments",
     "after the utilities login, the job's last message number,\n"
     "images sent and authorised amount; --msgno N,\n"
     "--images TEXT and --clear-images change and save them\n"
     "(N a whole number from 0 to 999; another is refused)",
     RunUtilities},
    {"send", "CHOICE", 1, 1, " takes one choice",
     "one send for the job of --quote, CHOICE one of quote,\n"
     "inspection, invoice, reactivate, decline, total-loss,\n"
     "adjustment; exit status 0 when the message was sent and\n"
     "recorded, 1 when a check refused it or it was cancelled,\n"
     "2 on a failure",
     RunSend},
};

// The help: each command's name and arguments in a column of their own, its help beside.
std::string Usage() {
    // The help text begins at column 22. "  send CHOICE" has 13 characters, so it is padded with 9
    // spaces before its first help line.
    constexpr std::size_t kHelpColumn = 22;
    std::string text = kUsageHead;
    for (const Command& c : kCommands) {
        // The row starts as two spaces, the name, and a space plus the arguments when there are
        // any.
        std::string line = std::string("  ") + c.name + (*c.arguments ? std::string(" ") + c.arguments : "");
        // resize pads to the column, and would also cut a name longer than 22. The longest here, "
        // inbox [FOLDER]", has 16 characters.
        line.resize(kHelpColumn, ' ');
        // Each pass adds one help line. The first carries the name column, and later ones are
        // indented by 22 spaces, so help with 3 newlines gives 4 lines.
        for (std::string_view help = c.help;;) {
            const std::size_t end = help.find('\n');
            text += line;
            text += help.substr(0, end);
            text += '\n';
            if (end == std::string_view::npos) break;
            help.remove_prefix(end + 1);
            // From the second line on, the name column is replaced by blanks.
            line.assign(kHelpColumn, ' ');
        }
    }
    return text + kUsageTail;
}

// Every option: its name, whether it takes a value, and what it sets.
struct OptionRule {
    // The long option name without its dashes, as getopt_long matches it.
    const char* name;
    // Decides required_argument or no_argument in the getopt_long table built by ReadOptions.
    bool takesValue;
    // Given optarg, which is null for options that take no value. Those rules ignore it.
    void (*apply)(Options& o, const char* value);
};
// The index of each row is its getopt code minus 1000, so the order of rows matters only for that
// mapping. --rewind is row 16 and is returned as 1016.
const OptionRule kOptionRules[] = {
    {"quote", true, [](Options& o, const char* v) { o.given.quoteNo = v; }},
    {"repairer-id", true, [](Options& o, const char* v) { o.given.repairerId = v; }},
    {"repairer-abn", true, [](Options& o, const char* v) { o.given.repairerAbn = v; }},
    {"repairer-name", true, [](Options& o, const char* v) { o.given.repairerName = v; }},
    {"make", true, [](Options& o, const char* v) { o.given.carMake = v; }},
    {"model", true, [](Options& o, const char* v) { o.given.carModel = v; }},
    {"body", true, [](Options& o, const char* v) { o.given.carBodyStyle = v; }},
    {"insurer-abn", true, [](Options& o, const char* v) { o.given.insurerAbn = v; }},
    {"insurer-name", true, [](Options& o, const char* v) { o.given.insurerName = v; }},
    {"answer", true, [](Options& o, const char* v) { o.answers.emplace_back(v); }},
    {"answers-file", true,
     [](Options& o, const char* v) {
         // The file is read as soon as the option is met, and its lines are appended after any
         // answers already gathered.
         for (std::string& a : ui::ConsoleUi::LoadAnswersFile(v)) o.answers.push_back(std::move(a));
     }},
    {"report-dir", true, [](Options& o, const char* v) { o.reportDir = v; }},
    {"filter", true, [](Options& o, const char* v) { o.tools.filter = v; }},
    {"all", false, [](Options& o, const char*) { o.tools.all = true; }},
    {"folder", true, [](Options& o, const char* v) { o.tools.folder = v; }},
    {"all-added", false, [](Options& o, const char*) { o.tools.allAdded = true; }},
    {"rewind", false, [](Options& o, const char*) { o.tools.rewind = true; }},
    {"msgno", true, [](Options& o, const char* v) { o.tools.msgno = v; }},
    {"images", true, [](Options& o, const char* v) { o.tools.images = v; }},
    {"clear-images", false, [](Options& o, const char*) { o.tools.clearImages = true; }},
    {"shop-name", true, [](Options& o, const char* v) { o.install.shopName = v; }},
    {"shop-abn", true, [](Options& o, const char* v) { o.install.shopAbn = v; }},
    {"pg-server", true, [](Options& o, const char* v) { o.install.postgres.server = v; }},
    {"pg-port", true, [](Options& o, const char* v) { o.install.postgres.port = v; }},
    {"pg-database", true, [](Options& o, const char* v) { o.install.postgres.database = v; }},
    {"pg-user", true, [](Options& o, const char* v) { o.install.postgres.user = v; }},
    {"pg-driver", true, [](Options& o, const char* v) { o.install.postgres.driver = v; }},
    {"from", true, [](Options& o, const char* v) { o.install.from = v; }},
};

// Reads the options into o; false at one it does not know (getopt has named it).
bool ReadOptions(int argc, char** argv, Options& o, bool& help) {
    std::vector<option> table;
    // Codes start at 1000 so they cannot clash with 'h' or with the '?' and ':' that getopt_long
    // returns for unknown options and missing values.
    for (std::size_t i = 0; i < std::size(kOptionRules); ++i)
        table.push_back({kOptionRules[i].name, kOptionRules[i].takesValue ? required_argument : no_argument, nullptr,
                         static_cast<int>(1000 + i)});
    // Only --help and -h have a short form; every other option is long only.
    table.push_back({"help", no_argument, nullptr, 'h'});
    // getopt_long needs an all-zero last entry to end the table.
    table.push_back({nullptr, 0, nullptr, 0});
    int c;
    // With glibc's default ordering, options may also follow the command, because getopt_long
    // moves the non-option words after the options. "doz send quote --quote 12" therefore works.
    while ((c = getopt_long(argc, argv, "h", table.data(), nullptr)) != -1) {
        if (c == 'h') {
            help = true;
            // Reading stops at --help, so the options after it are neither applied nor checked.
            return true;
        }
        // Any code outside the rule range, '?' or ':', has already been reported by getopt_long on
        // stderr; false makes main add its usage hint.
        if (c < 1000 || c >= 1000 + static_cast<int>(std::size(kOptionRules))) return false;
        // Options apply in command-line order, so for a single value the last one given wins.
        kOptionRules[c - 1000].apply(o, optarg);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    try {
        bool help = false;
        // An unknown option or a missing value gives a usage error before any command runs.
        if (!ReadOptions(argc, argv, o, help)) return UsageError("unknown option");
        if (help) {
            std::cout << Usage();
            return kDone;
        }
        // optind now points at the first word that is not an option, which is the command.
        if (optind >= argc) return UsageError("no command given");
        const std::string name = argv[optind];
        // Every word after the command becomes an argument; its count is checked against the row's
        // range below.
        const Arguments arguments(argv + optind + 1, argv + argc);
        for (const Command& command : kCommands) {
            if (name != command.name) continue;
            // For example, "doz view" with no FILE is below the least of 1, and exits 2 with "view
            // takes one file name".
            if (arguments.size() < command.least || arguments.size() > command.most)
                return UsageError(name + command.wrongCount);
            return command.run(o, arguments);
        }
        return UsageError("unknown command '" + name + "'");
    } catch (const Failure& f) {
        std::cerr << "doz: " << f.Description() << "\n";
        return kFailure;
    } catch (const std::exception& e) {
        std::cerr << "doz: " << e.what() << "\n";
        return kFailure;
    }
}
