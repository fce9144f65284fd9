#pragma once
#include <memory>
#include <string>

#include "db/backend.h"

namespace doz::db {

// Opens a connection through unixODBC. The connection string may hold a password:
// it is used for the connection only and never appears in a failure's text.
std::unique_ptr<Backend> OpenOdbc(const std::string& connectionString);

}  // namespace doz::db
