#include "pdf_user.h"

#include <gtest/gtest.h>

#include "qt/report_pdf/report_pdf.h"

namespace doz::test {

void PdfUser::ShowReport(Session& s, const std::string& title, const std::string& name, const std::string& html) {
    Windows::ShowReport(s, title, name, html);
    // Numbered, so a reprint does not write over the first print.
    const std::string file = folder_ + name + "-" + std::to_string(pdfs.size() + 1) + ".pdf";
    std::string error;
    if (report_pdf::WriteReportPdf(html, file, title, &error)) pdfs.push_back(file);
    else ADD_FAILURE() << error;
}

}  // namespace doz::test
