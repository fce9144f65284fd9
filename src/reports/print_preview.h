#pragma once
// The print preview: a report looked up by number in the host's report table, its
// layout filled with the parameters and the data, and shown through the Ui.
// Failures: RenderReport is nullopt once the user is told, or throws; ShowForm traps and logs them.
#include <optional>
#include <string>

#include "db/recordset.h"
#include "reports/report_parameters.h"

namespace doz {
class Module;
class Session;
}  // namespace doz

namespace doz::reports {

inline constexpr const char* kPrintPreviewTitle = "Print Preview";

// The report folder: the ReportPath setting, by default c:\orbit32\report\ on
// Windows and the report/ folder under DefaultPath elsewhere. It ends in a separator.
std::string ReportPath(Module& module);

struct RenderedReport {
    std::string name;  // the layout's file name without extension ("r250")
    std::string html;
};

// The report as HTML, or nullopt when it cannot be made: an unknown report number
// (after its message box), or the database cannot be reached. A layout that cannot be
// read or rendered is a failure for the caller to trap.
std::optional<RenderedReport> RenderReport(Session& session, long reportID, const ReportArgument& parameters,
                                           const db::Recordset* data);

// Shows the report in the Ui's print preview and returns when the user closes it.
// Failures are reported under "orbEcom.PrintPreview.Showform" and nothing is shown.
void ShowForm(Session& session, long reportID, const ReportArgument& parameters, const db::Recordset* data);

}  // namespace doz::reports
