#pragma once
// Where a host without a preview window keeps the reports it was asked to show:
// one HTML file per report in a folder of its own.
// Failures: SaveReportHtml throws doz::Failure when it cannot write; the others have none.
#include <string>

#include "core/value.h"

namespace doz::reports {

// The home's "reports/" folder (the home ends in a separator).
std::string DefaultReportDir(const std::string& ecomHome);

// Writes the report whole into `folder` (made when missing) as
// name-yyyyMMdd-HHmmss.html, adding -2, -3, ... when that name is taken,
// and returns its path. A folder that cannot be written is a failure.
std::string SaveReportHtml(const std::string& folder, const std::string& name, const DateTime& now,
                           const std::string& html);

// The name a shown report is offered under when saved as PDF: the job, the message
// number (three digits) and the report's title without the job number in it, as
// "10051 002 Quote Adjustment Report.pdf". Parts that are empty are left out; characters
// that cannot stand in a file name become "-".
std::string PdfFileName(const std::string& quoteNo, const std::string& messageNo, const std::string& title);

}  // namespace doz::reports
