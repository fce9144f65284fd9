#include "screenshots.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <filesystem>
#include <functional>
#include <iostream>

#include "entry/ecom.h"
#include "host/host_values.h"
#include "qml_in/dispatch.h"
#include "qml_in/request_load.h"
#include "qt/dialogs.h"
#include "qt/qt_ui.h"
#include "qt/windows.h"
#include "reports/print_preview.h"
#include "settings/registry.h"

namespace doz::desk {

namespace {

// Pictures the next modal window as `name` once it has been drawn, runs `then` on it
// (which may open a window of its own and wait in it), and closes it.
struct Shot {
    QString name;
    std::function<void(QWidget*)> then;
};

class Photographer {
public:
    explicit Photographer(QString folder) : folder_(std::move(folder)) {}

    void Expect(QString name, std::function<void(QWidget*)> then = {}) {
        const bool idle = shots_.empty();
        shots_.push_back({std::move(name), std::move(then)});
        if (idle) QTimer::singleShot(300, [this] { Poll(); });
    }
    bool Save(QWidget* w, const QString& name) {
        const QString file = folder_ + "/" + name + ".png";
        const bool saved = w->grab().save(file);
        std::cout << (saved ? "saved " : "could not save ") << file.toStdString() << "\n";
        failures_ += saved ? 0 : 1;
        return saved;
    }
    int Failures() const { return failures_ + static_cast<int>(shots_.size()); }

private:
    void Poll() {
        if (shots_.empty()) return;
        QTimer::singleShot(300, [this] { Poll(); });
        QWidget* w = QApplication::activeModalWidget();
        if (!w || w->property("dozPictured").toBool() || !w->isVisible()) return;
        w->setProperty("dozPictured", true);
        Shot shot = std::move(shots_.front());
        shots_.pop_front();
        Save(w, shot.name);
        if (shot.then) shot.then(w);
        w->close();
    }

    QString folder_;
    std::deque<Shot> shots_;
    int failures_ = 0;
};

std::string FirstJob(Module& module) {
    auto connection = module.Db().GetConnection();
    if (!connection) return "";
    const auto jobs = host::ListJobs(*connection);
    // A job with items and messages says more than a new one: the lowest number.
    return jobs.empty() ? "" : jobs.back().quoteNo;
}

}  // namespace

int TakeScreenshots(QWidget& host, const std::string& folder) {
    std::filesystem::create_directories(folder);
    Photographer camera(QString::fromStdString(folder));
    host.show();
    QElapsedTimer wait;
    wait.start();
    while (wait.elapsed() < 500) QApplication::processEvents(QEventLoop::AllEvents, 50);
    camera.Save(&host, "doz-desk");

    Module module(settings::Registry::FromEnvironment(), Platform{});
    auto connection = module.Db().GetConnection();
    if (!connection) {
        std::cerr << "doz-desk: the job database cannot be opened\n";
        return 1;
    }
    qt::QtUi ui;
    Session s(module, ui);
    host::GivenValues given;
    given.quoteNo = FirstJob(module);
    if (!PrepareSession(s, host::FillFromJobDatabase(*connection, given))) return 1;

    camera.Expect("send-menu");
    qt::ShowSendMenuWindow(s, &host);
    camera.Expect("browser");
    qt::ShowBrowserWindow(s, &host);
    camera.Expect("utilities");
    qt::ShowUtilitiesWindow(s, &host);
    camera.Expect("items");
    qt::ShowItemsWindow(s, &host);

    // A message as the viewer shows it, and a report as the preview shows it.
    const std::string unread = s.call.EcomHome + "unread/";
    std::string request;
    for (const auto& e : std::filesystem::directory_iterator(unread)) {
        const std::string name = e.path().filename().string();
        if (e.path().extension() == ".xml" && (request.empty() || name.rfind("request", 0) == 0)) request = name;
    }
    if (!request.empty() && qml_in::GetMessageDetails(s, unread + request)) {
        camera.Expect("xml-viewer");
        qt::ShowXmlWindow(&host, request, s.message.XmlDoc.Root().Markup());
        // The quote request report as the request would print, under the next job number.
        const db::Recordset record = qml_in::QuoteRequestRecord(s, "10056");
        if (const auto report = reports::RenderReport(s, qml_in::kQuoteRequestReport,
                                                      std::string("Coastal Mutual Insurance Ltd"), &record)) {
            camera.Expect("print-preview");
            qt::ShowPrintPreviewWindow(&host, reports::kPrintPreviewTitle, report->html);
        }
    }

    camera.Expect("login");
    ui.AskPassword();
    camera.Expect("location");
    ui.AskLocation();
    // The completion date, with its calendar dropped down.
    camera.Expect("completion-date", [&](QWidget* w) {
        camera.Expect("date-picker");
        if (auto* box = w->findChild<QComboBox*>("cbCompDate")) box->showPopup();
    });
    ui.AskInvoiceDate();
    camera.Expect("message-box");
    ui.ShowMessage({"OK to process ALL messages now ?", ui::Buttons::YesNo, ui::Icon::None, "", 1});
    return camera.Failures() == 0 ? 0 : 1;
}

}  // namespace doz::desk
