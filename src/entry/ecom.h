#pragma once
// The module's one public entry: the host calls EcomMenu with its open job and the
// repairer's and insurer's identity; the send menu shows until the user closes it.
// Failures: only as the EntryOutcome; each was logged and shown once already.
#include <functional>

#include "entry/module.h"
#include "entry/session.h"
#include "entry/windows.h"

namespace doz {

// Shown: the menu (or the task) was handed the session. SettingNeeded: a folder setting the module
// cannot derive here is missing, and the user was told which.
enum class EntryOutcome { Shown, Failed, SettingNeeded };

class eEcom {
public:
    explicit eEcom(Module& module) : module_(module) {}

    // Settles the call's folders and state, then hands the session to the host's send
    // menu. A failure before the menu (no database, most often) is logged once and
    // ends the call; the host gets no error back beyond the outcome.
    EntryOutcome EcomMenu(ui::Ui& ui, Windows& windows, const EcomArguments& arguments);

    // The same call with `task` where the send menu would be shown: a host that does
    // one piece of the menu's work (a command line) runs it on the session the menu
    // would have had. A failure escaping the task is trapped and logged as the menu's.
    EntryOutcome RunOnSession(ui::Ui& ui, Windows& windows, const EcomArguments& arguments,
                              const std::function<void(Session&)>& task);

private:
    Module& module_;
};

// The steps before the menu, for a session of its own; false when they failed (and
// the failure has been reported) or a setting is needed (session.missingSettings).
bool PrepareSession(Session& session, const EcomArguments& arguments);

// The database server is this machine: "(local)", or the computer's own name, in any case.
bool IsLocalServer(std::string_view serverName, std::string_view computerName);

// Business numbers: every blank removed, then cut to the first 11 characters.
std::string BusinessNumber(std::string_view text);

}  // namespace doz
