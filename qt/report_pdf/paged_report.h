#pragma once
// A rendered report (the HTML our layouts make) laid out on A4 pages by our own code:
// QTextDocument takes half a minute over a table of thousands of rows, this takes time
// in proportion to the HTML. It knows the elements and the small CSS the layouts use and
// passes over the rest. Pages are laid out on demand, so the first can be shown while
// the others are still to come.
// Failures: none for the HTML (what it does not know is passed over); PrintReport may be false.
#include <QPageLayout>
#include <QString>

#include <functional>
#include <memory>
#include <string>

class QPainter;
class QPagedPaintDevice;

namespace doz::report_pdf {

// Starts an off-screen Qt GUI application when the host has none: Qt gives fonts,
// and so text layout, only to one.
void EnsureGuiApplication();

class PagedReport {
public:
    explicit PagedReport(const std::string& html);
    ~PagedReport();
    PagedReport(const PagedReport&) = delete;
    PagedReport& operator=(const PagedReport&) = delete;

    // Pages are laid out and drawn in dots of this many to the inch.
    static constexpr double kDotsPerInch = 1200;
    // A4 portrait with 12 mm margins, as every report is printed.
    static QPageLayout PageLayout();

    // The document's <title>, blanks collapsed.
    const QString& Title() const;
    // The text in reading order: one line per paragraph or table row, cells apart by tabs.
    QString PlainText() const;

    // Lays out one more page; false once every page is laid out.
    bool LayOutPage();
    void LayOutAll();
    bool Finished() const;
    int PagesLaidOut() const;
    // How much of the document is laid out, from 0 to 1.
    double Progress() const;

    // Draws a laid-out page in dots, from the painter's origin as the top left of the
    // page's printable area (inside the margins).
    void DrawPage(QPainter& painter, int page) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Draws pages `from` to `to` (1-based, 0 for all) on a paged device, which it gives
// PageLayout(), laying out what is still to be laid out; `progress` hears the count of
// pages drawn. False when the device cannot be painted on.
bool PrintReport(PagedReport& report, QPagedPaintDevice& device, int from = 0, int to = 0,
                 const std::function<void(int)>& progress = {});

}  // namespace doz::report_pdf
