#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "core/failure.h"
#include "core/file_system.h"
#include "qt/placement.h"
#include "qt/report_page_view.h"
#include "qt/widgets.h"
#include "reports/report_files.h"
#include "qt/windows.h"

namespace doz::qt {

namespace {

// The page the reports are laid out for, as the PDF files of the reports have it.
void SetUpPage(QPrinter& printer) { printer.setPageLayout(report_pdf::PagedReport::PageLayout()); }

// The report's own title names the print job and the PDF.
QString DocumentName(ReportPageView& view, const QWidget& window) {
    const QString& title = view.Report().Title();
    return title.isEmpty() ? window.windowTitle() : title;
}

// Every page, laid out first where the preview has not come to it yet.
bool Print(ReportPageView& view, QPrinter& printer) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool printed = report_pdf::PrintReport(view.Report(), printer, printer.fromPage(), printer.toPage());
    QApplication::restoreOverrideCursor();
    view.PagesAdded();
    return printed;
}

QPushButton* AddButton(QHBoxLayout* row, QWidget* owner, const char* name, const char* caption) {
    return NamedButton(owner, name, caption, row);
}

// The rest of the pages a few at a time on `timer`, so the window answers all along,
// with the progress bar showing how far it has come.
void LayOutInTheBackground(QDialog& window, ReportPageView& preview, QProgressBar& progress, QTimer& timer) {
    timer.setInterval(0);
    auto showProgress = [&preview, &progress] {
        report_pdf::PagedReport& report = preview.Report();
        progress.setValue(static_cast<int>(report.Progress() * 1000));
        progress.setFormat(QString("Laying out: %1 pages").arg(report.PagesLaidOut()));
        progress.setVisible(!report.Finished());
    };
    QObject::connect(&timer, &QTimer::timeout, &window, [&preview, &timer, showProgress] {
        // A few pages, or as many as fit in a moment when pages are slow to come.
        QElapsedTimer tick;
        tick.start();
        for (int page = 0; page < 3 && !tick.hasExpired(40) && preview.Report().LayOutPage(); ++page) {
        }
        preview.PagesAdded();
        showProgress();
        if (preview.Report().Finished()) timer.stop();
    });
    showProgress();
    if (!preview.Report().Finished()) timer.start();
}

void PrintOnPrinter(QDialog& window, ReportPageView& preview) {
    QPrinter printer(QPrinter::HighResolution);
    SetUpPage(printer);
    printer.setDocName(DocumentName(preview, window));
    QPrintDialog choice(&printer, &window);
    if (choice.exec() == QDialog::Accepted && !Print(preview, printer))
        QMessageBox::warning(&window, window.windowTitle(), "The report could not be printed.");
}

// Drawn under a hidden name beside the chosen one and renamed over it only when
// whole, so a PDF that cannot be finished never replaces an earlier one.
bool WritePdf(ReportPageView& preview, const QDialog& window, const QString& path) {
    const QFileInfo target(path);
    const QString hidden = target.dir().filePath("." + target.fileName() + ".part");
    QPrinter printer(QPrinter::HighResolution);
    SetUpPage(printer);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(hidden);
    printer.setDocName(DocumentName(preview, window));
    printer.setPrintRange(QPrinter::AllPages);
    const bool drawn = Print(preview, printer) && QFileInfo(hidden).size() > 0;
    try {
        if (drawn) {
            SyncFile(hidden.toStdString());
            MoveFile(hidden.toStdString(), path.toStdString());
            return true;
        }
    } catch (const Failure&) {
    }
    QFile::remove(hidden);
    return false;
}

void SaveAsPdf(QDialog& window, ReportPageView& preview, const PdfProposal& proposal) {
    // The installation's reports, named for the job, the message and the report.
    const std::string name =
        reports::PdfFileName(proposal.quoteNo, proposal.messageNo, preview.Report().Title().toStdString());
    QString proposed = QString::fromStdString(name);
    if (!proposal.folder.empty()) {
        const QString folder = QString::fromStdString(proposal.folder);
        QDir().mkpath(folder);
        proposed = QDir(folder).filePath(proposed);
    }
    const QString path = QFileDialog::getSaveFileName(&window, "Save as PDF", proposed, "PDF files (*.pdf)");
    if (path.isEmpty()) return;
    if (!WritePdf(preview, window, path)) QMessageBox::warning(&window, window.windowTitle(), "Cannot write " + path);
}

}  // namespace

void ShowPrintPreviewWindow(QWidget* parent, const std::string& title, const std::string& html,
                            const PdfProposal& proposal) {
    QDialog window(parent);
    window.setObjectName("frmPrintPreview");
    window.setWindowTitle(QString::fromStdString(title));
    QFont font = window.font();
    font.setFamilies({"Tahoma", "Verdana", "DejaVu Sans", "Liberation Sans"});
    window.setFont(font);

    auto* layout = new QVBoxLayout(&window);
    auto* preview = new ReportPageView(html, &window);
    preview->setObjectName("crvPreview");
    layout->addWidget(preview);
    auto* progress = new QProgressBar(&window);
    progress->setObjectName("prgLayout");
    progress->setRange(0, 1000);
    layout->addWidget(progress);
    QTimer layOut;
    LayOutInTheBackground(window, *preview, *progress, layOut);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    QPushButton* print = AddButton(buttons, &window, "cmdPrint", "&Print...");
    QPushButton* pdf = AddButton(buttons, &window, "cmdPdf", "P&DF...");
    QPushButton* exit = AddButton(buttons, &window, "cmdExit", "E&xit");
    exit->setDefault(true);
    layout->addLayout(buttons);

    QObject::connect(print, &QPushButton::clicked, &window, [&] { PrintOnPrinter(window, *preview); });
    QObject::connect(pdf, &QPushButton::clicked, &window, [&] { SaveAsPdf(window, *preview, proposal); });
    QObject::connect(exit, &QPushButton::clicked, &window, &QDialog::accept);

    Place(&window, QSize(820, 900));
    window.exec();
}

}  // namespace doz::qt
