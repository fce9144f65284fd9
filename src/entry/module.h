#pragma once
// What outlives the module's calls: the host's settings, the one database
// connection and the facts of the machine it runs on.
// Failures: Setting and DefaultPath throw doz::Failure when a settings file cannot be read.
#include <functional>
#include <optional>
#include <string>

#include "core/clock.h"
#include "core/path_style.h"
#include "db/db_access.h"
#include "settings/registry.h"
#include "xml/dtd_cache.h"
#include "xml/load_qml.h"

namespace doz {

struct Platform {
    PathStyle style = NativePathStyle();
    // The folder the module was loaded from; its drive roots the local defaults.
    std::string moduleFolder;
    std::function<std::string()> computerName = settings::ComputerName;
    Clock clock = LocalNow;
};

class Module {
public:
    Module(settings::Registry registry, Platform platform);
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    settings::Registry& Registry() { return registry_; }
    const Platform& Host() const { return platform_; }
    db::DbAccess& Db() { return db_; }
    // Our DTDs, parsed once for the life of the process.
    xml::DtdCache& Dtds() { return dtds_; }

    // A host setting of application "orbit32", section "frmsplash", copying allowed.
    std::string Setting(std::string_view key, std::string_view defaultValue);
    // The DefaultPath setting: the folder of the error log and the host's files.
    std::string DefaultPath();
    // What a received message may be (settings MaxMessageBytes, MaxMessageElements,
    // MaxMessageAttributes), read once; a setting that is not a whole number above 0
    // keeps its default.
    const xml::ReceivedLimits& ReceivedLimits();

private:
    settings::Registry registry_;
    Platform platform_;
    db::DbAccess db_;
    xml::DtdCache dtds_;
    std::optional<xml::ReceivedLimits> limits_;
};

}  // namespace doz
