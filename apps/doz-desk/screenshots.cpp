#include "screenshots.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QTimer>
#include <QWindow>
#include <QWidget>
#include <deque>
#include <filesystem>
#include <functional>
#include <cstdlib>
#include <iostream>

#include "browser/message_browser.h"
#include "entry/ecom.h"
#include "host/job_list.h"
#include "hosting/host_values.h"
#include "qml_in/dispatch.h"
#include "qml_in/request_load.h"
#include "qt/dialogs.h"
#include "qt/qt_ui.h"
#include "qt/windows.h"
#include "reports/print_preview.h"
#include "settings/registry.h"

namespace doz::desk {

namespace {

// Looks at the next modal window as `name` once it has been drawn and framed, runs
// `then` on it (which may open a window of its own and wait in it), and closes it.
struct Shot {
    QString name;
    std::function<void(QWidget*)> then;
};

// The window's frame as Qt knows it. Qt on X now and then never learns the frame of a
// window the manager has framed (it stays 0x0); the window's own rectangle stands in.
QRect FrameOf(QWidget* w) {
    const QRect frame = w->frameGeometry();
    return frame.isEmpty() ? QRect(w->mapToGlobal(QPoint(0, 0)), w->size()) : frame;
}

// Drawn, and framed by the window manager when there is one: the frame comes a little
// after the window, and no frame at all where no manager runs.
bool Settled(QWidget* w, int polls) {
    const bool drawn = w->windowHandle() && w->windowHandle()->isExposed() && FrameOf(w).contains(w->geometry());
    return drawn && (polls >= 4 || (polls >= 1 && w->frameGeometry() != w->geometry()));
}

QString Rect(const QRect& r) { return QString("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()); }

// One line for the window and one for each of its buttons; false on any that is outside
// the available screen, outside its window, covered or narrower than its caption.
bool Measure(QWidget* w, const QString& name) {
    const QRect area = w->screen()->availableGeometry();
    const QRect frame = FrameOf(w);
    const QRect inside(w->mapToGlobal(QPoint(0, 0)), w->size());
    bool ok = area.contains(frame) && frame.contains(inside);
    std::cout << "window " << name.toStdString() << " frame " << Rect(frame).toStdString() << " screen "
              << Rect(area).toStdString() << " scale " << w->devicePixelRatio() << (ok ? " ok" : " OUTSIDE") << "\n";
    for (QAbstractButton* b : w->findChildren<QAbstractButton*>()) {
        const bool kind = qobject_cast<QPushButton*>(b) || qobject_cast<QRadioButton*>(b) || qobject_cast<QCheckBox*>(b);
        if (!kind || b->window() != w || !b->isVisibleTo(w)) continue;  // hidden by the window's own state
        const QRect at(b->mapToGlobal(QPoint(0, 0)), b->size());
        QStringList faults;
        if (!b->isVisible() || b->visibleRegion().boundingRect() != b->rect()) faults << "covered";
        if (!inside.contains(at)) faults << "outside-window";
        if (!area.contains(at)) faults << "outside-screen";
        const QSize needed = b->minimumSizeHint();
        if (b->width() < needed.width() || b->height() < needed.height())
            faults << QString("cut(needs %1x%2)").arg(needed.width()).arg(needed.height());
        std::cout << "button " << name.toStdString() << "/" << b->objectName().toStdString() << " \""
                  << b->text().toStdString() << "\" " << Rect(at).toStdString() << " "
                  << (faults.isEmpty() ? "ok" : faults.join(",").toStdString()) << "\n";
        ok = ok && faults.isEmpty();
    }
    return ok;
}

class Photographer {
public:
    // `look` pictures or measures a window; false when it could not.
    using Look = std::function<bool(QWidget*, const QString&)>;
    explicit Photographer(Look look) : look_(std::move(look)) {}

    void Expect(QString name, std::function<void(QWidget*)> then = {}) {
        const bool idle = shots_.empty();
        shots_.push_back({std::move(name), std::move(then)});
        if (idle) {
            waiting_.start();
            QTimer::singleShot(300, [this] { Poll(); });
        }
    }
    // The host's own window, not modal: waited for here.
    void LookAtWindow(QWidget* w, const QString& name) {
        waiting_.start();
        for (int polls = 0; !Settled(w, polls); ++polls) {
            GiveUpIfLate(name, w);
            QElapsedTimer wait;
            wait.start();
            while (wait.elapsed() < 300) QApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        failures_ += look_(w, name) ? 0 : 1;
    }
    int Failures() const { return failures_ + static_cast<int>(shots_.size()); }

private:
    // A window that never comes or never settles ends the run with what was seen, so
    // that a test fails plainly instead of waiting for ever.
    void GiveUpIfLate(const QString& name, QWidget* w) {
        if (waiting_.elapsed() < kPatienceMs) return;
        std::cout << "window " << name.toStdString() << " never settled after " << kPatienceMs / 1000 << " s: ";
        if (!w) {
            std::cout << "no modal window\n";
        } else {
            std::cout << w->objectName().toStdString() << " \"" << w->windowTitle().toStdString() << "\" visible "
                      << w->isVisible() << " exposed " << (w->windowHandle() && w->windowHandle()->isExposed())
                      << " frame " << Rect(w->frameGeometry()).toStdString() << " inside "
                      << Rect(w->geometry()).toStdString() << " pictured " << w->property("dozPictured").toBool()
                      << "\n";
        }
        std::cout << "geometry FAILED" << std::endl;
        std::_Exit(1);
    }

    void Poll() {
        if (shots_.empty()) return;
        QTimer::singleShot(300, [this] { Poll(); });
        QWidget* w = QApplication::activeModalWidget();
        GiveUpIfLate(shots_.front().name, w);
        if (!w || w->property("dozPictured").toBool() || !w->isVisible()) return;
        const int polls = w->property("dozPolls").toInt();
        w->setProperty("dozPolls", polls + 1);
        if (!Settled(w, polls)) return;
        w->setProperty("dozPictured", true);
        Shot shot = std::move(shots_.front());
        shots_.pop_front();
        waiting_.start();
        failures_ += look_(w, shot.name) ? 0 : 1;
        if (shot.then) shot.then(w);
        w->close();
    }

    static constexpr qint64 kPatienceMs = 60000;
    Look look_;
    std::deque<Shot> shots_;
    QElapsedTimer waiting_;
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

namespace {

// Opens the host and every window of the module in turn, each looked at by `camera`.
int Tour(QWidget& host, Photographer& camera) {
    host.show();
    camera.LookAtWindow(&host, "doz-desk");

    Module module(settings::Registry::FromEnvironment(), Platform{});
    auto connection = module.Db().GetConnection();
    if (!connection) {
        std::cerr << "doz-desk: the job database cannot be opened\n";
        return 1;
    }
    qt::QtUi ui;
    Session s(module, ui, ui);
    hosting::GivenValues given;
    given.quoteNo = FirstJob(module);
    if (!PrepareSession(s, hosting::FillFromJobDatabase(*connection, given))) return 1;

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
    ui.ShowMessage({browser::kProcessAllQuestion, ui::Buttons::YesNo, ui::Icon::None, "", 1});
    return camera.Failures() == 0 ? 0 : 1;
}

}  // namespace

int TakeScreenshots(QWidget& host, const std::string& folder) {
    std::filesystem::create_directories(folder);
    const QString into = QString::fromStdString(folder);
    Photographer camera([into](QWidget* w, const QString& name) {
        const QString file = into + "/" + name + ".png";
        const bool saved = w->grab().save(file);
        std::cout << (saved ? "saved " : "could not save ") << file.toStdString() << "\n";
        return saved;
    });
    return Tour(host, camera);
}

int CheckGeometry(QWidget& host) {
    Photographer ruler(Measure);
    const int result = Tour(host, ruler);
    std::cout << (result == 0 ? "geometry ok\n" : "geometry FAILED\n");
    return result;
}

}  // namespace doz::desk
