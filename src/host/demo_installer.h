#pragma once
// A complete demo installation in one folder: the machine and user settings, the
// SQLite job database with a shop, insurers, jobs and reports, the mailbox folders
// with their DTDs, and an images folder with job photos.
#include <string>

namespace doz::host {

struct DemoInstallation {
    std::string folder;       // absolute, with a trailing separator
    std::string machineRegistry;
    std::string userRegistry;
    std::string database;
    std::string ecomHome;
    std::string imagesPath;
    std::string defaultPath;
};

// Whether the folder already holds a demo's job database.
bool HoldsDemoInstallation(const std::string& folder);

// Refuses a folder that already holds a demo's job database, so nothing is overwritten.
DemoInstallation InstallDemo(const std::string& folder);

// The shell lines that select the installation.
std::string ExportLines(const DemoInstallation& demo);

}  // namespace doz::host
