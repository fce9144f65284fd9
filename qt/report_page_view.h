#pragma once
// The pages of a report as they will print, one under another at the width of the
// view, drawn by the same renderer that prints them. Pages appear as they are laid out.
// Failures: none; what the renderer passes over is not drawn.
#include <QAbstractScrollArea>

#include <string>

#include "qt/report_pdf/paged_report.h"

namespace doz::qt {

class ReportPageView : public QAbstractScrollArea {
public:
    ReportPageView(const std::string& html, QWidget* parent = nullptr);

    report_pdf::PagedReport& Report() { return report_; }
    // After more pages were laid out: the scroll range takes them in.
    void PagesAdded();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    double PageWidth() const;
    double PageHeight() const;

    report_pdf::PagedReport report_;
};

}  // namespace doz::qt
