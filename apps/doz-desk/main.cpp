// doz-desk: the desktop host. A small window standing in for the job system: it lists
// the jobs of the job database and opens the module for the one picked, with the nine
// values a host passes, exactly as the host calls EcomMenu. It uses the settings and
// the home of the command-line host (DOZ_MACHINE_REGISTRY, DOZ_USER_REGISTRY).
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "entry/ecom.h"
#include "screenshots.h"
#include "host/job_list.h"
#include "hosting/host_values.h"
#include "qt/placement.h"
#include "qt/qt_ui.h"
#include "qt/widgets.h"
#include "settings/registry.h"

namespace {

using namespace doz;

// Reads the /proc/self/exe link to find the running program's folder and returns it with a
// trailing slash. When the link cannot be read it returns "/", so the module's folder becomes the
// root.
std::string ModuleFolder() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("/") : exe.parent_path().string() + "/";
}

class HostWindow : public QWidget {
public:
    // The module is built from the registry the environment names, with the program's folder as
    // its module folder. It exists before any widget, and Fill at the end of this constructor
    // already uses its database.
    HostWindow() : module_(settings::Registry::FromEnvironment(), Platform{.moduleFolder = ModuleFolder()}) {
        setObjectName("frmHost");
        setWindowTitle("Repair Shop Jobs");
        auto* layout = new QVBoxLayout(this);
        auto* searchRow = new QHBoxLayout;
        auto* find = new QLabel("&Find:", this);
        searchRow->addWidget(find);
        search_ = new QLineEdit(this);
        // The buddy lets the label's mnemonic put the focus in the search box.
        find->setBuddy(search_);
        search_->setObjectName("txtSearch");
        search_->setPlaceholderText("quote number, registration, owner, insurer or claim");
        searchRow->addWidget(search_);
        layout->addLayout(searchRow);

        // Starts with no rows and five columns, which Fill writes in the order of the header
        // labels. Open reads column 0 as the quote number, so that column must stay first.
        jobs_ = new QTableWidget(0, 5, this);
        jobs_->setObjectName("lvJobs");
        jobs_->setHorizontalHeaderLabels({"Quote No.", "Registration", "Owner", "Insurer", "Claim"});
        jobs_->setSelectionBehavior(QAbstractItemView::SelectRows);
        jobs_->setSelectionMode(QAbstractItemView::SingleSelection);
        jobs_->setEditTriggers(QAbstractItemView::NoEditTriggers);
        jobs_->verticalHeader()->hide();
        jobs_->horizontalHeader()->setStretchLastSection(true);
        layout->addWidget(jobs_);

        auto* buttons = new QHBoxLayout;
        auto* open = new QPushButton("&Open DOZ for this job", this);
        open->setObjectName("cmdOpen");
        open->setDefault(true);
        auto* noJob = new QPushButton("Open DOZ &without a job", this);
        noJob->setObjectName("cmdOpenNoJob");
        auto* exit = new QPushButton("E&xit", this);
        exit->setObjectName("cmdExit");
        buttons->addWidget(open);
        buttons->addWidget(noJob);
        buttons->addStretch();
        buttons->addWidget(exit);
        layout->addLayout(buttons);

        // Each of the user's commands is one operation of the settings layer.
        auto command = [this](auto step) {
            // StartOperation runs before the wrapped step, so everything the step reads belongs to
            // the new operation. Search, both open buttons, double click and OpenOnEnter go
            // through this wrapper; Exit does not.
            return [this, step] {
                module_.Registry().StartOperation();
                step();
            };
        };
        // Each change of the search text refills the whole table from the database.
        connect(search_, &QLineEdit::textChanged, this, command([this] { Fill(); }));
        connect(open, &QPushButton::clicked, this, command([this] { Open(true); }));
        connect(jobs_, &QTableWidget::cellDoubleClicked, this, command([this] { Open(true); }));
        qt::OpenOnEnter(jobs_, command([this] { Open(true); }));
        connect(noJob, &QPushButton::clicked, this, command([this] { Open(false); }));
        connect(exit, &QPushButton::clicked, this, &QWidget::close);
        // This first fill does not pass through the command wrapper. The window is placed at 820
        // by 520 only after it.
        Fill();
        qt::Place(this, QSize(820, 520));
    }

private:
    // When there is no connection, shows the database's reason for being unavailable and leaves
    // the table empty. Otherwise it adds one row per listed job and selects the first row, so
    // Open(true) has a current row. With no jobs nothing is selected, and Open(true) returns
    // without opening.
    void Fill() {
        jobs_->setRowCount(0);
        auto connection = module_.Db().GetConnection();
        if (!connection) {
            QMessageBox::critical(this, windowTitle(),
                                  QString::fromStdString(module_.Db().Unavailable().Description()));
            return;
        }
        for (const host::JobSummary& j : host::ListJobs(*connection, search_->text().toStdString())) {
            const int row = jobs_->rowCount();
            jobs_->insertRow(row);
            int column = 0;
            // The pointer list fixes the column order: quote number, registration, owner, insurer,
            // claim.
            for (const std::string* text : {&j.quoteNo, &j.rego, &j.owner, &j.insurer, &j.claim})
                jobs_->setItem(row, column++, new QTableWidgetItem(QString::fromStdString(*text)));
        }
        jobs_->resizeColumnsToContents();
        if (jobs_->rowCount() > 0) jobs_->selectRow(0);
    }

    // With a job, the quote number comes from column 0 of the current row, and no current row
    // opens nothing. Without a job the quote number is empty. The remaining values come from
    // FillFromJobDatabase.
    void Open(bool withJob) {
        auto connection = module_.Db().GetConnection();
        // Without a connection, Fill is called to show the database error instead of opening the
        // module.
        if (!connection) return Fill();
        hosting::GivenValues given;
        if (withJob) {
            const int row = jobs_->currentRow();
            if (row < 0) return;
            given.quoteNo = jobs_->item(row, 0)->text().toStdString();
        } else {
            given.quoteNo = "";
        }
        qt::QtUi ui;
        // The same QtUi, which lives only for this call, is passed as both of EcomMenu's first two
        // arguments.
        eEcom(module_).EcomMenu(ui, ui, hosting::FillFromJobDatabase(*connection, given));
        Fill();  // a loaded request for quote is a new job
    }

    Module module_;
    QLineEdit* search_ = nullptr;
    QTableWidget* jobs_ = nullptr;
};

}  // namespace

// The window is built, and filled once, before the arguments are read, so both check modes see the
// real first window. "--screenshots" needs exactly one folder after it, and "--check-geometry"
// takes nothing. Any other argument prints the usage and exits with 2.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    HostWindow window;
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == "--screenshots") return desk::TakeScreenshots(window, args[2].toStdString());
    if (args.size() == 2 && args[1] == "--check-geometry") return desk::CheckGeometry(window);
    if (args.size() > 1) {
        std::fprintf(stderr, "Usage: doz-desk [--screenshots FOLDER | --check-geometry]\n");
        return 2;
    }
    window.show();
    return app.exec();
}
