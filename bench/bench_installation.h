#pragma once
// A throwaway installation for the benchmarks: mailbox folders, the DTDs, the
// settings, and a SQLite job database with the trading insurer (R77).
// Failures: a module entry that fails aborts the run; file and database failures throw.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/embedded_data.h"
#include "entry/ecom.h"
#include "db/connection.h"
#include "hosting/job_database.h"
#include "settings/registry.h"
#include "ui/scripted_ui.h"

namespace doz::bench {

// The floor of the XML benchmarks, where Debian installs it.
inline const std::string kXmllint = "/usr/bin/xmllint";

class BenchInstallation {
public:
    BenchInstallation() {
        namespace fs = std::filesystem;
        std::string pattern = (fs::temp_directory_path() / "doz-bench-XXXXXX").string();
        root_ = mkdtemp(pattern.data());
        for (const char* sub : {"orbdoc/sent", "orbdoc/unsent", "orbdoc/unread", "orbdoc/read", "orbdoc/DTD",
                                "orbit32/report", "orbimg"})
            fs::create_directories(root_ / sub);
        for (std::string_view dtd : data::List("data/dtd/")) {
            std::ofstream out(root_ / "orbdoc" / "DTD" / fs::path(std::string(dtd)).filename(), std::ios::binary);
            out << *data::Find(dtd);
        }
        for (std::string_view layout : data::List("data/reports/")) {
            std::ofstream out(root_ / "orbit32" / "report" / fs::path(std::string(layout)).filename(),
                              std::ios::binary);
            out << *data::Find(layout);
        }
        settings::Registry registry = Registry();
        registry.CreateKey(settings::RootKey::LocalMachine, kSplash);
        for (const auto& [k, v] : {std::pair<const char*, std::string>{"EcomHome", Home()},
                                   {"DefaultPath", (root_ / "orbit32").string() + "/"},
                                   {"ImagesPath", (root_ / "orbimg").string() + "/"},
                                   {"DatabaseName", "job.db"}})
            registry.SetKeyValue(settings::RootKey::LocalMachine, kSplash, k, v);

        auto c = db::Connection::OpenSqlite(DatabaseFile(), true);
        hosting::CreateJobTables(*c);
        c->Execute("INSERT INTO Insurer (insurer_id, Name, abn, ecom, repairer) VALUES (1, 'Insurer', '1', 1, 'R77')");
        c->Execute("INSERT INTO ReportDefinition (ReportID, ReportName) VALUES (250, 'r250.mustache')");
    }
    ~BenchInstallation() {
        CloseSession();
        std::filesystem::remove_all(root_);
    }
    BenchInstallation(const BenchInstallation&) = delete;
    BenchInstallation& operator=(const BenchInstallation&) = delete;

    const std::filesystem::path& Root() const { return root_; }
    std::string Home() const { return (root_ / "orbdoc").string() + "/"; }
    std::string DatabaseFile() const { return (root_ / "orbit32" / "job.db").string(); }
    settings::Registry Registry() const {
        return settings::Registry((root_ / "m.reg").string(), (root_ / "u.reg").string());
    }

    // The user of the sessions opened from now on, in place of the scripted one.
    void UseUi(ui::Ui& ui) { ui_ = &ui; }
    // The host's windows of those sessions, in place of none.
    void UseWindows(Windows& windows) { windows_ = &windows; }

    // The module called as a host calls it, with a scripted user; replaces the last one.
    Session& OpenSession(const EcomArguments& arguments) {
        CloseSession();
        Platform platform;
        platform.moduleFolder = "/";
        module_ = std::make_unique<Module>(Registry(), platform);
        session_ = std::make_unique<Session>(*module_, *ui_, *windows_);
        if (!PrepareSession(*session_, arguments)) std::abort();
        return *session_;
    }
    void CloseSession() {
        session_.reset();
        module_.reset();
    }

private:
    static constexpr const char* kSplash = "SOFTWARE\\orbit32\\frmsplash";
    std::filesystem::path root_;
    ui::ScriptedUi scripted_;
    ui::Ui* ui_ = &scripted_;
    Windows* windows_ = &Windows::None();
    std::unique_ptr<Module> module_;
    std::unique_ptr<Session> session_;
};

}  // namespace doz::bench
