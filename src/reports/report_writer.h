#pragma once
// Reports kept as files by a host without a preview window: where each goes, under
// which names, and what a PDF that cannot be written means.
// Failures: an HTML file that cannot be written throws Failure; a missing PDF is told in KeptReport.
#include <iosfwd>
#include <string>

namespace doz {
class Session;
}

namespace doz::reports {

// The port a host fills with its PDF writer (Qt's, at the command line).
class PdfWriter {
public:
    virtual ~PdfWriter() = default;
    // Writes `html` whole as the PDF `pdfPath` under `title`; false with the reason in `error`.
    virtual bool WritePdf(const std::string& html, const std::string& pdfPath, const std::string& title,
                          std::string& error) = 0;
};

// One report as it was kept.
struct KeptReport {
    std::string htmlFile;
    std::string pdfFile;
    bool pdfWritten = false;
    std::string pdfError;  // the writer's reason when it was not
    // What the user is told when the PDF is missing: it names the HTML report that stands.
    std::string PdfFailureText() const;
};

// The PDF of an HTML report: beside it, under the same name.
std::string PdfFileFor(const std::string& htmlFile);

class ReportFiler {
public:
    // `folder`: where the reports go; empty for the home's reports/ folder of each session.
    explicit ReportFiler(PdfWriter& writer, std::string folder = "");

    // Writes the report as HTML (SaveReportHtml), lists it on `listing` as "[title] path",
    // then writes its PDF and lists that the same way. A PDF that fails leaves the HTML
    // standing: the report was still shown.
    KeptReport Keep(Session& session, const std::string& title, const std::string& name, const std::string& html,
                    std::ostream& listing);

    int Kept() const { return kept_; }
    int PdfFailures() const { return pdfFailures_; }

private:
    PdfWriter& writer_;
    std::string folder_;
    int kept_ = 0;
    int pdfFailures_ = 0;
};

}  // namespace doz::reports
