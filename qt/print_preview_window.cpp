#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMarginsF>
#include <QMessageBox>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "qt/placement.h"
#include "qt/widgets.h"
#include "reports/report_files.h"
#include "qt/windows.h"

namespace doz::qt {

namespace {

// The page the reports are laid out for, as the PDF files of the reports have it.
void SetUpPage(QPrinter& printer) {
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(12, 12, 12, 12),
                                      QPageLayout::Millimeter));
}

QPushButton* AddButton(QHBoxLayout* row, QWidget* owner, const char* name, const char* caption) {
    return NamedButton(owner, name, caption, row);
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
    auto* preview = new QTextBrowser(&window);
    preview->setObjectName("crvPreview");
    preview->setOpenLinks(false);
    preview->document()->setDefaultFont(font);
    preview->setHtml(QString::fromStdString(html));
    layout->addWidget(preview);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    QPushButton* print = AddButton(buttons, &window, "cmdPrint", "&Print...");
    QPushButton* pdf = AddButton(buttons, &window, "cmdPdf", "P&DF...");
    QPushButton* exit = AddButton(buttons, &window, "cmdExit", "E&xit");
    exit->setDefault(true);
    layout->addLayout(buttons);

    QObject::connect(print, &QPushButton::clicked, &window, [&] {
        QPrinter printer(QPrinter::HighResolution);
        SetUpPage(printer);
        printer.setDocName(window.windowTitle());
        QPrintDialog choice(&printer, &window);
        if (choice.exec() == QDialog::Accepted) preview->document()->print(&printer);
    });
    QObject::connect(pdf, &QPushButton::clicked, &window, [&] {
        // The installation's reports, named for the job, the message and the report.
        const std::string name = reports::PdfFileName(
            proposal.quoteNo, proposal.messageNo,
            preview->document()->metaInformation(QTextDocument::DocumentTitle).toStdString());
        QString proposed = QString::fromStdString(name);
        if (!proposal.folder.empty()) {
            const QString folder = QString::fromStdString(proposal.folder);
            QDir().mkpath(folder);
            proposed = QDir(folder).filePath(proposed);
        }
        const QString path = QFileDialog::getSaveFileName(&window, "Save as PDF", proposed, "PDF files (*.pdf)");
        if (path.isEmpty()) return;
        QPrinter printer(QPrinter::HighResolution);
        SetUpPage(printer);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        printer.setDocName(window.windowTitle());
        preview->document()->print(&printer);
        if (QFileInfo(path).size() == 0)
            QMessageBox::warning(&window, window.windowTitle(), "Cannot write " + path);
    });
    QObject::connect(exit, &QPushButton::clicked, &window, &QDialog::accept);

    Place(&window, QSize(820, 900));
    window.exec();
}

}  // namespace doz::qt
