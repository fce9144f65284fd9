#include "report_pdf.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>

#include <cstdlib>
#include <memory>

namespace doz::report_pdf {

namespace {

// Text layout needs fonts, and Qt gives fonts only to a GUI application.
void EnsureGuiApplication() {
    if (QCoreApplication::instance()) return;
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "doz";
    static char* argv[] = {name, nullptr};
    static std::unique_ptr<QGuiApplication> app = std::make_unique<QGuiApplication>(argc, argv);
}

bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

}  // namespace

bool WriteReportPdf(const std::string& html, const std::string& pdfPath, const std::string& title,
                    std::string* error) {
    EnsureGuiApplication();
    const QFileInfo target(QString::fromStdString(pdfPath));
    if (!target.absoluteDir().exists()) return Fail(error, "Path not found: " + pdfPath);
    const QString temporary = target.absoluteDir().filePath("." + target.fileName() + ".tmp");
    {
        QPdfWriter writer(temporary);
        writer.setTitle(QString::fromStdString(title));
        writer.setCreator("DOZ");
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                         QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter));
        QTextDocument document;
        document.setHtml(QString::fromStdString(html));
        document.print(&writer);
    }
    QFile written(temporary);
    if (!written.exists() || written.size() == 0) {
        written.remove();
        return Fail(error, "Cannot write " + pdfPath);
    }
    QFile::remove(target.absoluteFilePath());
    if (!written.rename(target.absoluteFilePath())) {
        written.remove();
        return Fail(error, "Cannot write " + pdfPath);
    }
    return true;
}

}  // namespace doz::report_pdf
