/*
 * Sets up an installation in one folder: either a demo with the SQLite job database and its demo
 * rows, photos and messages, or a shop with an empty job database on SQLite or PostgreSQL. Both
 * paths resolve the folder, lay out the paths and refuse a folder already in use before writing
 * anything. They then make the folders, create the database, write the settings and finally link
 * the transfer agent. The settings come from one fixed list plus the database's own values, so the
 * engine choice lives only in what WriteSettings is given.
 */
#include "hosting/installer.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <utility>
#include <vector>

#include "core/embedded_data.h"
#include "core/failure.h"
#include "core/file_system.h"
#include "core/path_style.h"
#include "db/connection.h"
#include "hosting/job_database.h"
#include "settings/registry.h"

namespace doz::hosting {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSplashKey = "SOFTWARE\\orbit32\\frmsplash";
constexpr std::string_view kAgentKey = "SOFTWARE\\orbit32\\ravirora";
using SettingValues = std::vector<std::pair<std::string, std::string>>;

// Some land in mailbox folders (the DTDs, the demo's messages), where a file appears whole.
void WriteBytes(const fs::path& file, std::string_view bytes) {
    try {
        // A FileError becomes a Failure of kind kFileIo that names the file.
        WriteFileAtomically(file.string(), bytes);
    } catch (const FileError&) {
        throw Failure(failure::kFileIo, "Cannot write " + file.string());
    }
}

void CopyEmbedded(std::string_view prefix, const fs::path& to) {
    for (std::string_view path : data::List(prefix)) WriteBytes(to / FileName(path), *data::Find(path));
}

// Quotes for a POSIX shell: each ' inside becomes '\'', so it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

fs::path DatabaseIn(const fs::path& root) { return root / "orbit32" / "job.db"; }

fs::path RootOf(const std::string& folder) {
    std::error_code ec;
    // Its error is not thrown; the is_directory test decides, and that test also passes for an
    // existing folder.
    fs::create_directories(folder, ec);
    const fs::path root = fs::absolute(folder).lexically_normal();
    if (!fs::is_directory(root)) throw Failure(failure::kPathNotFound, "Cannot make the folder " + root.string());
    return root;
}

Installation LayoutIn(const fs::path& root) {
    Installation d;
    // The empty element adds the trailing separator: /srv/shop becomes /srv/shop/.
    d.folder = (root / "").string();
    d.machineRegistry = (root / "machine.reg").string();
    d.userRegistry = (root / "user.reg").string();
    d.defaultPath = (root / "orbit32" / "").string();
    d.database = DatabaseIn(root).string();
    d.ecomHome = (root / "orbdoc" / "").string();
    d.imagesPath = (root / "orbimg" / "").string();
    return d;
}

// The mailbox folders with their DTDs, the zip and images folders and the report layouts.
void MakeFolders(const fs::path& root) {
    for (const char* sub : {"unread", "read", "sent", "unsent", "DTD"}) fs::create_directories(root / "orbdoc" / sub);
    fs::create_directories(root / "orbzip");
    fs::create_directories(root / "orbimg");
    fs::create_directories(root / "orbit32" / "report");
    CopyEmbedded("data/dtd/", root / "orbdoc" / "DTD");
    CopyEmbedded("data/reports/", root / "orbit32" / "report");
}

// Every setting is machine-wide; the per-user store exists but holds nothing.
void WriteSettings(const Installation& d, const SettingValues& database) {
    settings::Registry registry(d.machineRegistry, d.userRegistry);
    registry.CreateKey(settings::RootKey::LocalMachine, kSplashKey);
    SettingValues values = {
        {"EcomHome", d.ecomHome},
        {"ImagesPath", d.imagesPath},
        {"DefaultPath", d.defaultPath},
        {"ReportPath", d.defaultPath + "report/"},
        {"UtilitiesLoginBaseDate", "2000-01-01"},
        {"UtilitiesLoginOffset", "1357913"},
    };
    // The engine values follow the fixed ones; the first setting that cannot be written throws.
    values.insert(values.end(), database.begin(), database.end());
    for (const auto& [name, value] : values)
        if (!registry.SetKeyValue(settings::RootKey::LocalMachine, kSplashKey, name, value))
            throw Failure(failure::kFileIo, "Cannot write the setting " + name + " to " + d.machineRegistry);
    if (!registry.SaveAppSetting("orbit32", "frmsplash", "UseNativeClient", "0"))
        throw Failure(failure::kFileIo, "Cannot write " + d.userRegistry);
}

// The send menu starts DefaultPath + "ravirora": a link to the agent installed beside
// this program, so an upgrade of the programs upgrades it too.
std::string PlaceAgent(const Installation& d) {
    std::error_code ec;
    // Reads this program's path through the Linux /proc link; when that fails, or no ravirora file
    // sits beside the program, no agent is placed and "" is returned.
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    const fs::path agent = self.parent_path() / "ravirora";
    if (!fs::is_regular_file(agent, ec)) return {};
    const std::string link = d.defaultPath + "ravirora";
    const std::string hidden = d.defaultPath + ".ravirora.link";
    // A leftover hidden link is removed first, as create_symlink fails on an existing name; this
    // call throws std::filesystem::filesystem_error rather than Failure.
    fs::remove(hidden, ec);
    fs::create_symlink(agent, hidden);
    Rename(hidden, link);
    return link;
}

// A folder stands in for the insurers' server, with the outbox and inbox the agent uses.
void WriteDemoExchange(Installation& d, const fs::path& root) {
    // Records the exchange folder in the result and under the agent's key as ExchangeAddress; it
    // runs after WriteSettings, on the same settings files.
    d.exchange = (root / "exchange").string();
    for (const char* sub : {"outbox", "inbox"}) fs::create_directories(root / "exchange" / sub);
    settings::Registry registry(d.machineRegistry, d.userRegistry);
    registry.CreateKey(settings::RootKey::LocalMachine, kAgentKey);
    if (!registry.SetKeyValue(settings::RootKey::LocalMachine, kAgentKey, "ExchangeAddress", d.exchange))
        throw Failure(failure::kFileIo, "Cannot write the setting ExchangeAddress to " + d.machineRegistry);
}

// The demo and a SQLite shop both use these; a PostgreSQL shop replaces them.
const SettingValues kSqliteSettings = {{"DatabaseEngine", "sqlite"}, {"DatabaseName", "job.db"}};

}  // namespace

bool HoldsDemoInstallation(const std::string& folder) {
    std::error_code ec;
    return fs::exists(DatabaseIn(fs::absolute(folder, ec).lexically_normal()), ec);
}

Installation InstallDemo(const std::string& folder) {
    const fs::path root = RootOf(folder);
    Installation d = LayoutIn(root);
    // Checked before any folder, file or row is written, so a repeat install into the same folder
    // changes nothing beyond the root folder.
    if (fs::exists(d.database))
        throw Failure(failure::kInvalidProcedureCall,
                      d.folder + " already holds a demo installation; choose an empty folder.");
    MakeFolders(root);
    CopyEmbedded("data/demo/photos/", root / "orbimg");
    // Messages an insurer might send next, kept aside until the demo puts them in unread/.
    fs::create_directories(root / "inbox");
    CopyEmbedded("data/demo/inbox/", root / "inbox");
    {
        // Opened after MakeFolders has made orbit32; the braces end the connection's scope before
        // the settings are written.
        auto connection = db::Connection::OpenSqlite(d.database, true);
        CreateJobTables(*connection);
        LoadDemoRows(*connection);
    }
    WriteSettings(d, kSqliteSettings);
    WriteDemoExchange(d, root);
    d.agent = PlaceAgent(d);
    return d;
}

std::shared_ptr<db::Connection> OpenPostgres(const settings::PostgresValues& values) {
    std::string text = settings::BuildPostgresConnectionString(values);
    // The connection string carries the password; it is overwritten with zero bytes on success and
    // before a failure is rethrown.
    auto wipe = [&] { std::fill(text.begin(), text.end(), '\0'); };
    try {
        auto connection = db::Connection::OpenOdbc(text);
        wipe();
        return connection;
    } catch (...) {
        wipe();
        throw;
    }
}

Installation InstallShop(const std::string& folder, const ShopDetails& shop) {
    const fs::path root = RootOf(folder);
    Installation d = LayoutIn(root);
    // Either the settings file or a job.db counts as in use; both checks come before any write.
    if (fs::exists(d.machineRegistry) || fs::exists(d.database))
        throw InstallationRefused(d.folder + " already holds an installation; choose an empty folder.");
    SettingValues database = kSqliteSettings;
    if (shop.postgres) {
        const settings::PostgresValues& pg = *shop.postgres;
        try {
            // Initialised before any folder is made, so a refused non-empty database leaves only
            // the root folder that RootOf made.
            InitJobDatabase(*OpenPostgres(pg), shop.name, shop.abn);
        } catch (const DatabaseNotEmpty& e) {
            throw InstallationRefused("The PostgreSQL database " + pg.database + ": " + e.what());
        }
        // A PostgreSQL shop has no database file, so the path is left empty.
        d.database.clear();
        database = {{"DatabaseEngine", "postgresql"}, {"PgServer", pg.server},     {"PgPort", pg.port},
                    {"PgDatabase", pg.database},      {"PgUser", pg.user},         {"PgPassword", pg.password},
                    {"PgDriver", pg.driver}};
    }
    MakeFolders(root);
    // The SQLite database comes after MakeFolders, since job.db lives in orbit32.
    if (!shop.postgres) InitJobDatabase(*db::Connection::OpenSqlite(d.database, true), shop.name, shop.abn);
    // Only the owner reads the settings, which may hold the password, from their first byte.
    const mode_t mask = ::umask(077);
    try {
        WriteSettings(d, database);
    } catch (...) {
        ::umask(mask);
        throw;
    }
    ::umask(mask);
    ::chmod(d.machineRegistry.c_str(), 0600);
    d.agent = PlaceAgent(d);
    return d;
}

std::string ExportLines(const Installation& d) {
    return "export DOZ_MACHINE_REGISTRY=" + ShellQuote(d.machineRegistry) + "\n" +
           "export DOZ_USER_REGISTRY=" + ShellQuote(d.userRegistry) + "\n";
}

}  // namespace doz::hosting
