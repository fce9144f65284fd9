/*
 * Default behaviours of the windows port: the transfer agent is started as a program, a report
 * goes to the session's Ui, and None returns one shared instance.
 */
#include "entry/windows.h"

#include "core/file_system.h"

#include "entry/session.h"

namespace doz {

void Windows::StartTransferAgent(const std::string& program) { StartProgram(program); }

void Windows::ShowReport(Session& session, const std::string& title, const std::string& name,
                         const std::string& html) {
    session.ui.NoteReport(title, name, html);
}

Windows& Windows::None() {
    static Windows none;
    return none;
}

}  // namespace doz
