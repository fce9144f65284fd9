#pragma once
// A rendered report (HTML) printed to a PDF file with Qt, for hosts that keep their
// reports as files. Only the hosts link this; the module itself stays free of Qt.
#include <string>

namespace doz::report_pdf {

// Writes the PDF whole (a temporary name in the same folder, then renamed) on A4 with
// 12 mm margins. Starts an off-screen Qt GUI application when the host has none.
// False, with the reason in `error`, when the file cannot be written.
bool WriteReportPdf(const std::string& html, const std::string& pdfPath, const std::string& title,
                    std::string* error = nullptr);

}  // namespace doz::report_pdf
