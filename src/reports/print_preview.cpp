/*
 * Finds a report by number in ReportDefinition and reads its layout file from the report folder.
 * The layout is rendered with a parameter lookup bound to the report, the repairer's name and the
 * caller's arguments. ShowForm traps any failure and passes the HTML to the session's windows.
 */
#include "reports/print_preview.h"

#include <fstream>
#include <sstream>

#include "core/failure.h"
#include "entry/session.h"
#include "reports/layout.h"

namespace doz::reports {

namespace {

// The whole file is read unchanged; a file that cannot be opened is reported as not found.
std::string ReadLayout(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw Failure(failure::kFileNotFound, "File not found: " + file);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace

std::string ReportPath(Module& module) {
    const std::string defaultFolder = module.Host().style == PathStyle::Windows
                                          ? std::string("c:\\orbit32\\report\\")
                                          : JoinPath(PathStyle::Posix, module.DefaultPath(), "report/");
    // The ReportPath setting wins over the default folder.
    return module.Setting("ReportPath", defaultFolder);
}

std::optional<RenderedReport> RenderReport(Session& session, long reportID, const ReportArgument& parameters,
                                           const db::Recordset* data) {
    auto definition = session.DBGetRS("select * from ReportDefinition where ReportID = ?",
                                                  {Value(static_cast<long long>(reportID))});
    // A null recordset gives nullopt with no message here.
    if (!definition) return std::nullopt;
    if (definition->AtEnd()) {
        session.ui.Tell("Report ID " + std::to_string(reportID) + " does not exist");
        return std::nullopt;
    }
    const std::string reportName = definition->Get("ReportName").AsText();
    const std::string file = JoinPath(session.module.Host().style, ReportPath(session.module), reportName);
    const std::string layout = ReadLayout(file);
    const std::string repairerName = session.call.RepairerName;
    const ParameterLookup parameter = [&](std::string_view name) {
        return ReportParameterValue(reportID, name, repairerName, parameters);
    };
    // For example, "r250.html" gives "r250", and a name with no dot is kept whole.
    const std::size_t dot = reportName.rfind('.');
    return RenderedReport{reportName.substr(0, dot), RenderLayout(layout, parameter, data)};
}

void ShowForm(Session& session, long reportID, const ReportArgument& parameters, const db::Recordset* data) {
    // The preview itself may fail too (a host that saves the report to a file).
    session.Trap("orbEcom.PrintPreview.Showform", [&] {
        if (auto report = RenderReport(session, reportID, parameters, data))
            session.windows.ShowReport(session, kPrintPreviewTitle, report->name, report->html);
    });
}

}  // namespace doz::reports
