#pragma once
// The job database on a server, through unixODBC. Whatever the driver refuses is thrown
// as Failure with the database number.
#include <memory>
#include <string>

#include "db/backend.h"

namespace doz::db {

// Opens a connection through unixODBC. The connection string may hold a password:
// it is used for the connection only and never appears in a failure's text.
std::unique_ptr<Backend> OpenOdbc(const std::string& connectionString);

}  // namespace doz::db
