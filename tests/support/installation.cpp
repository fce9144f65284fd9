/*
 * Builds a throwaway installation in a temporary folder. The constructor makes the program and
 * mailbox folders, writes the default path and database name under the machine key, and can create
 * the job tables and demo rows. MakeModule then wraps the registry in a Module with the computer
 * name and clock fixed from the options, so settings changed beforehand are what the module sees.
 */
#include "support/installation.h"

#include <filesystem>

#include "db/connection.h"
#include "hosting/job_database.h"

namespace doz::test {

namespace {
constexpr const char* kSplashKey = "SOFTWARE\\orbit32\\frmsplash";
}

Installation::Installation(InstallationOptions options)
    : options_(std::move(options)),
      registry_((dir_.Path() / "machine.reg").string(), (dir_.Path() / "user.reg").string()) {
    namespace fs = std::filesystem;
    for (const char* sub : {"orbit32", "orbdoc/unread", "orbdoc/read", "orbdoc/sent", "orbdoc/unsent", "orbdoc/DTD",
                            "orbzip", "orbimg"})
        fs::create_directories(dir_.Path() / sub);
    registry_.CreateKey(settings::RootKey::LocalMachine, kSplashKey);
    // DefaultPath ends with a separator, so the database path below is plain concatenation.
    SetMachine("DefaultPath", DefaultPath());
    SetMachine("DatabaseName", "job.db");
    if (options_.database) {
        auto c = db::Connection::OpenSqlite(DefaultPath() + "job.db", true);
        hosting::CreateJobTables(*c);
        if (options_.demoRows) hosting::LoadDemoRows(*c);
    }
}

void Installation::SetMachine(const std::string& name, const std::string& value) {
    registry_.SetKeyValue(settings::RootKey::LocalMachine, kSplashKey, name, value);
}

Module& Installation::MakeModule(PathStyle style, std::string moduleFolder) {
    Platform p;
    p.style = style;
    p.moduleFolder = std::move(moduleFolder);
    const std::string computer = options_.computerName;
    p.computerName = [computer] { return computer; };
    const DateTime now = options_.now;
    p.clock = [now] { return now; };
    // A second call replaces the module held before.
    module_ = std::make_unique<Module>(registry_, std::move(p));
    return *module_;
}

std::string Installation::LogText() const { return ReadFile(DefaultPath() + "logerror.log"); }

}  // namespace doz::test
