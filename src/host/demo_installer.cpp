/*
 * Builds a complete demo installation under one folder. It resolves the folder and refuses one
 * that already holds the job database. It then creates the mailbox, report and image folders and
 * fills them from data embedded in the module, creates and fills the SQLite job database, and last
 * writes the machine and user settings files that point at these paths. HoldsDemoInstallation
 * checks the same database path that InstallDemo refuses on, and ExportLines turns the result into
 * shell lines that select its settings files.
 */
#include "host/demo_installer.h"

#include <filesystem>
#include <fstream>

#include "core/embedded_data.h"
#include "core/failure.h"
#include "core/path_style.h"
#include "db/connection.h"
#include "host/job_database.h"
#include "settings/registry.h"

namespace doz::host {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSplashKey = "SOFTWARE\\orbit32\\frmsplash";

// The stream state is checked once after the write, so a file that cannot be opened and a write
// that fails both throw; the folder must already exist, as ofstream makes none.
void WriteBytes(const fs::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw Failure(failure::kFileIo, "Cannot write " + file.string());
}

void CopyEmbedded(std::string_view prefix, const fs::path& to) {
    for (std::string_view path : data::List(prefix)) WriteBytes(to / FileName(path), *data::Find(path));
}

// Wraps the text in single quotes for a POSIX shell and turns each quote inside into '\''; for
// example it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

fs::path DemoDatabaseIn(const fs::path& root) { return root / "orbit32" / "job.db"; }

}  // namespace

bool HoldsDemoInstallation(const std::string& folder) {
    std::error_code ec;
    // The error_code overloads keep this from throwing: a path that cannot be checked counts as
    // holding no installation.
    return fs::exists(DemoDatabaseIn(fs::absolute(folder, ec).lexically_normal()), ec);
}

DemoInstallation InstallDemo(const std::string& folder) {
    std::error_code ec;
    // Its error is not thrown; the is_directory test below decides, and that test also passes for
    // a folder that already existed.
    fs::create_directories(folder, ec);
    const fs::path root = fs::absolute(folder).lexically_normal();
    if (!fs::is_directory(root)) throw Failure(failure::kPathNotFound, "Cannot make the folder " + root.string());

    DemoInstallation d;
    // Appending an empty element gives the trailing separator, so /tmp/demo becomes /tmp/demo/.
    d.folder = (root / "").string();
    d.machineRegistry = (root / "machine.reg").string();
    d.userRegistry = (root / "user.reg").string();
    d.defaultPath = (root / "orbit32" / "").string();
    d.database = DemoDatabaseIn(root).string();
    d.ecomHome = (root / "orbdoc" / "").string();
    d.imagesPath = (root / "orbimg" / "").string();
    // Checked before anything is written, so a second install into the same folder changes
    // nothing.
    if (fs::exists(d.database))
        throw Failure(failure::kInvalidProcedureCall,
                      d.folder + " already holds a demo installation; choose an empty folder.");

    for (const char* sub : {"unread", "read", "sent", "unsent", "DTD"}) fs::create_directories(root / "orbdoc" / sub);
    fs::create_directories(root / "orbzip");
    fs::create_directories(root / "orbimg");
    fs::create_directories(root / "orbit32" / "report");
    CopyEmbedded("data/dtd/", root / "orbdoc" / "DTD");
    CopyEmbedded("data/reports/", root / "orbit32" / "report");
    CopyEmbedded("data/demo/photos/", root / "orbimg");
    // Messages an insurer might send next, kept aside until the demo puts them in unread/.
    fs::create_directories(root / "inbox");
    CopyEmbedded("data/demo/inbox/", root / "inbox");

    {
        // Opened after the orbit32 folders exist, since job.db lives in orbit32; the braces end
        // the connection's scope before the settings are written.
        auto connection = db::Connection::OpenSqlite(d.database, true);
        CreateJobTables(*connection);
        LoadDemoRows(*connection);
    }

    settings::Registry registry(d.machineRegistry, d.userRegistry);
    registry.CreateKey(settings::RootKey::LocalMachine, kSplashKey);
    const std::pair<const char*, std::string> values[] = {
        {"EcomHome", d.ecomHome},
        {"ImagesPath", d.imagesPath},
        {"DefaultPath", d.defaultPath},
        {"ReportPath", d.defaultPath + "report/"},
        {"DatabaseEngine", "sqlite"},
        {"DatabaseName", "job.db"},
        {"UtilitiesLoginBaseDate", "2000-01-01"},
        {"UtilitiesLoginOffset", "1357913"},
    };
    for (const auto& [name, value] : values)
        if (!registry.SetKeyValue(settings::RootKey::LocalMachine, kSplashKey, name, value))
            throw Failure(failure::kFileIo, "Cannot write the setting " + std::string(name) + " to " +
                                                d.machineRegistry);
    // The per-user store exists but holds nothing: every setting is machine-wide.
    if (!registry.SaveAppSetting("orbit32", "frmsplash", "UseNativeClient", "0"))
        throw Failure(failure::kFileIo, "Cannot write " + d.userRegistry);
    return d;
}

std::string ExportLines(const DemoInstallation& d) {
    return "export DOZ_MACHINE_REGISTRY=" + ShellQuote(d.machineRegistry) + "\n" +
           "export DOZ_USER_REGISTRY=" + ShellQuote(d.userRegistry) + "\n";
}

}  // namespace doz::host
