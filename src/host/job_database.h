#pragma once
// Making a job database from the schema that ships with the module.
#include <string>

#include "db/connection.h"

namespace doz::host {

// Creates the host's tables on an empty database of the connection's engine.
void CreateJobTables(db::Connection& connection);
// Adds the demo shop, insurers, jobs and report definitions.
void LoadDemoRows(db::Connection& connection);

}  // namespace doz::host
