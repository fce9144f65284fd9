/*
 * Tests ReportFiler, which keeps a rendered report as an HTML file and, through a PdfWriter, as a
 * PDF of the same stem, listing each file written to a stream. FileWriter stands in for the PDF
 * writer: it writes the HTML as the PDF file and records each title, or fails with failWith as its
 * error. The fixture's session has EcomHome set to the installation's home, and a filer made
 * without a folder uses that home's reports/ folder.
 */
#include "reports/report_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "entry/session.h"
#include "support/installation.h"
#include "support/temp_dir.h"
#include "ui/scripted_ui.h"

namespace doz::reports {
namespace {

namespace fs = std::filesystem;

// A PDF writer that writes the HTML it is given as the file, or fails with its reason.
class FileWriter : public PdfWriter {
public:
    // Empty means succeed; any other text is returned as the error, and no file is written.
    std::string failWith;
    std::vector<std::string> titles;
    bool WritePdf(const std::string& html, const std::string& pdfPath, const std::string& title,
                  std::string& error) override {
        // Recorded before the outcome, so failed attempts are listed too.
        titles.push_back(title);
        if (!failWith.empty()) {
            error = failWith;
            return false;
        }
        test::WriteFile(pdfPath, html);
        return true;
    }
};

class ReportWriterTest : public ::testing::Test {
protected:
    ReportWriterTest() : session(inst.MakeModule(), user) { session.call.EcomHome = inst.Home(); }
    // The installation's clock stands at 13/12/2026 14:05:09.
    static std::string Stem(const std::string& folder) { return folder + "r250-20261213-140509"; }
    test::Installation inst;
    ui::ScriptedUi user;
    Session session;
    FileWriter writer;
};

TEST_F(ReportWriterTest, HtmlAndPdfSideBySideInTheHomesReportsFolder) {
    ReportFiler filer(writer);
    std::ostringstream listing;
    // Keep saves the HTML and then the PDF beside it, and writes one "[title] path" line to
    // listing for each file made.
    const KeptReport kept = filer.Keep(session, "Print Preview", "r250", "<p>one</p>", listing);
    const std::string stem = Stem(inst.Home() + "reports/");
    EXPECT_EQ(kept.htmlFile, stem + ".html");
    EXPECT_EQ(kept.pdfFile, stem + ".pdf");
    EXPECT_TRUE(kept.pdfWritten);
    EXPECT_EQ(test::ReadFile(kept.htmlFile), "<p>one</p>");
    EXPECT_EQ(test::ReadFile(kept.pdfFile), "<p>one</p>");
    EXPECT_EQ(writer.titles, std::vector<std::string>{"Print Preview"});
    EXPECT_EQ(listing.str(), "[Print Preview] " + kept.htmlFile + "\n[Print Preview] " + kept.pdfFile + "\n");
    // A second report of the same second takes the next name, its PDF too.
    const KeptReport second = filer.Keep(session, "Print Preview", "r250", "<p>two</p>", listing);
    // The second HTML took the -2 name and the PDF follows it, so the pair keeps one stem.
    EXPECT_EQ(second.pdfFile, stem + "-2.pdf");
    // Kept counts the reports kept, and PdfFailures counts those whose PDF was not written.
    EXPECT_EQ(filer.Kept(), 2);
    EXPECT_EQ(filer.PdfFailures(), 0);
}

TEST_F(ReportWriterTest, AFailedPdfLeavesTheHtmlAndIsToldWithItsReason) {
    const std::string folder = inst.Folder() + "elsewhere/";
    ReportFiler filer(writer, folder);
    writer.failWith = "no platform plugin";
    std::ostringstream listing;
    const KeptReport kept = filer.Keep(session, "Print Preview", "r250", "<p>one</p>", listing);
    EXPECT_FALSE(kept.pdfWritten);
    EXPECT_EQ(kept.htmlFile, Stem(folder) + ".html");
    EXPECT_TRUE(fs::exists(kept.htmlFile));
    // The PDF path is still named in the result, although no file was made there.
    EXPECT_FALSE(fs::exists(kept.pdfFile));
    EXPECT_EQ(listing.str(), "[Print Preview] " + kept.htmlFile + "\n");
    // The failure text gives the PDF path, the writer's reason, and where the HTML report is.
    EXPECT_EQ(kept.PdfFailureText(), "the report could not be written as PDF (" + kept.pdfFile +
                                         "): no platform plugin; the HTML report is " + kept.htmlFile);
    EXPECT_EQ(filer.Kept(), 1);
    EXPECT_EQ(filer.PdfFailures(), 1);
}

TEST(ReportWriter, PdfNameIsTheHtmlNames) {
    // Only the .html extension changes; the -2 suffix is kept.
    EXPECT_EQ(PdfFileFor("/r/r250-20261213-140509.html"), "/r/r250-20261213-140509.pdf");
    EXPECT_EQ(PdfFileFor("/r/r250-20261213-140509-2.html"), "/r/r250-20261213-140509-2.pdf");
}

}  // namespace
}  // namespace doz::reports
