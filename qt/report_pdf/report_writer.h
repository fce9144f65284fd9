#pragma once
// The reports' PDF writer port filled with Qt, for a host that keeps reports as files.
// Failures: WritePdf returns false, with the reason, when no PDF was written.
#include <string>

#include "qt/report_pdf/report_pdf.h"
#include "reports/report_writer.h"

namespace doz::report_pdf {

// Writes apart from the host's process: Qt that cannot start aborts the process it is
// in, and in a host without Qt that would come after a load's commit, before its
// outcome is told.
class ChildPdfWriter : public reports::PdfWriter {
public:
    bool WritePdf(const std::string& html, const std::string& pdfPath, const std::string& title,
                  std::string& error) override {
        return WriteReportPdfInChild(html, pdfPath, title, &error);
    }
};

}  // namespace doz::report_pdf
