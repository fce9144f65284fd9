#pragma once
// The job database in a SQLite file. Whatever SQLite refuses is thrown as Failure with
// the database number.
#include <memory>
#include <string>

#include "db/backend.h"

namespace doz::db {

// Opens a SQLite job database. A missing file is a failure unless create is set:
// only the demo installer makes a new database.
std::unique_ptr<Backend> OpenSqlite(const std::string& path, bool create);

}  // namespace doz::db
