#pragma once
// Installations in one folder: the machine and user settings, the mailbox folders with
// their DTDs, the report layouts and a job database. A demo's holds a shop, insurers,
// jobs and job photos; a shop's own holds only the shop, on SQLite or PostgreSQL.
// A folder or database already in use is refused with InstallationRefused (InstallDemo's with
// failure 5); other failures are thrown as Failure.
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "db/connection.h"
#include "settings/connection_string.h"

namespace doz::hosting {

struct Installation {
    std::string folder;       // absolute, with a trailing separator
    std::string machineRegistry;
    std::string userRegistry;
    std::string database;     // the SQLite file; empty on PostgreSQL
    std::string ecomHome;
    std::string imagesPath;
    std::string defaultPath;
    // The demo's folder exchange, where the transfer agent and the insurer peer meet.
    std::string exchange;
    // Where the send menu's first choice finds the transfer agent; empty when there was
    // no agent beside this program to put there.
    std::string agent;
};

// The folder already holds an installation, or its database holds rows; nothing was changed.
class InstallationRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Whether the folder already holds a demo's job database.
bool HoldsDemoInstallation(const std::string& folder);

// Refuses a folder that already holds a demo's job database, so nothing is overwritten.
Installation InstallDemo(const std::string& folder);

struct ShopDetails {
    std::string name;
    std::string abn;
    // The job database on PostgreSQL (its password goes into the machine settings,
    // which only the owner may read); SQLite in the folder without it.
    std::optional<settings::PostgresValues> postgres;
};

// A shop's own installation with an empty job database holding only the shop. A
// PostgreSQL database is checked and filled first, so a refusal leaves nothing made.
Installation InstallShop(const std::string& folder, const ShopDetails& shop);

// Opens a PostgreSQL database from the values, wiping the connection text afterwards.
std::shared_ptr<db::Connection> OpenPostgres(const settings::PostgresValues& values);

// The shell lines that select the installation.
std::string ExportLines(const Installation& installation);

}  // namespace doz::hosting
