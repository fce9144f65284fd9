#pragma once
// A scripted user whose print preview writes each report it is shown as a PDF.
// Failures: a PDF that cannot be written fails the running test.
#include <string>
#include <vector>

#include "entry/windows.h"
#include "report_pdf/pdf_text.h"
#include "ui/scripted_ui.h"

namespace doz::test {

class PdfUser : public ui::ScriptedUi, public Windows {
public:
    explicit PdfUser(std::string folder) : folder_(std::move(folder)) {}
    void ShowReport(Session& s, const std::string& title, const std::string& name, const std::string& html) override;
    std::vector<std::string> pdfs;

private:
    std::string folder_;
};

}  // namespace doz::test
