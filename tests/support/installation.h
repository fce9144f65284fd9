#pragma once
// A throwaway installation for scenario tests: registry files, a job database made
// from the schema (with or without the demo rows), mailbox folders, and a Module
// over them with a fixed computer name and clock.
#include <memory>
#include <string>

#include "entry/module.h"
#include "settings/registry.h"
#include "support/temp_dir.h"

namespace doz::test {

struct InstallationOptions {
    bool demoRows = true;
    bool database = true;
    std::string computerName = "SHOPPC";
    DateTime now{2026, 12, 13, 14, 5, 9};
};

class Installation {
public:
    explicit Installation(InstallationOptions options = {});

    std::string Folder() const { return dir_.Folder(); }
    std::string DefaultPath() const { return dir_.Folder() + "orbit32/"; }
    std::string Home() const { return dir_.Folder() + "orbdoc/"; }
    std::string LogText() const;

    settings::Registry& Registry() { return registry_; }
    void SetMachine(const std::string& name, const std::string& value);
    // Builds the module from the settings as they are now.
    Module& MakeModule(PathStyle style = PathStyle::Posix, std::string moduleFolder = "/opt/orbit32/");
    Module& GetModule() { return *module_; }

private:
    TempDir dir_;
    InstallationOptions options_;
    settings::Registry registry_;
    std::unique_ptr<Module> module_;
};

}  // namespace doz::test
