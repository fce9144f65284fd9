#pragma once
// Making a job database from the schema that ships with the module, and copying one
// job database into another.
// A database that holds rows is refused with DatabaseNotEmpty; other failures are thrown as Failure.
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "db/connection.h"

namespace doz::hosting {

// A database that must not be changed: it already holds rows. Nothing was written.
class DatabaseNotEmpty : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The host's tables, in the order the schema creates them.
const std::vector<std::string>& JobTables();

// Creates the host's tables on an empty database of the connection's engine.
void CreateJobTables(db::Connection& connection);
// Adds the demo shop, insurers, jobs and report definitions.
void LoadDemoRows(db::Connection& connection);

// The tables of JobTables() that hold rows, with their row counts (tables not there
// count as empty).
std::vector<std::pair<std::string, long long>> TablesWithRows(db::Connection& connection);

// Makes the database a shop's own, in one transaction: the tables (unless they are all
// there already, empty), the code lists and report definitions, and the shop's CINFO
// row. A database with rows in any of the tables is refused with DatabaseNotEmpty.
void InitJobDatabase(db::Connection& connection, const std::string& shopName, const std::string& shopAbn);

// Copies every row of every table, ids included, into an empty database, advances its
// identity sequences past the largest id and checks the row counts, in one transaction
// of the target. The row count of each table, in JobTables() order.
std::vector<std::pair<std::string, long long>> CopyJobDatabase(db::Connection& from, db::Connection& to);

}  // namespace doz::hosting
