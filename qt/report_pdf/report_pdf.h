#pragma once
// A rendered report (HTML) printed to a PDF file with Qt, for hosts that keep their
// reports as files. Only the hosts link this; the module itself stays free of Qt.
// Failures: each returns false, with the reason in `error`, when no PDF was written.
#include <functional>
#include <string>

namespace doz::report_pdf {

// Writes the PDF whole (a temporary name in the same folder, then renamed) on A4 with
// 12 mm margins, laid out by PagedReport, under the report's <title> (or `title`). Starts an off-screen Qt GUI application when
// the host has none. `progress` hears the count of pages written after each; without
// it, a report that takes more than a second counts its pages on stdout.
// False, with the reason in `error`, when the file cannot be written.
bool WriteReportPdf(const std::string& html, const std::string& pdfPath, const std::string& title,
                    std::string* error = nullptr, const std::function<void(int)>& progress = {});

// The same in a child process, for a host that has started no Qt application: Qt that
// cannot start (no platform plugin, most often) aborts the process it runs in, and
// that must not be the host in the middle of its work. The reason given when no PDF
// was written is what the child said, and how it ended. A host that runs Qt already
// writes in its own process.
bool WriteReportPdfInChild(const std::string& html, const std::string& pdfPath, const std::string& title,
                           std::string* error = nullptr);

}  // namespace doz::report_pdf
