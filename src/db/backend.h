#pragma once
// What one database engine must provide. Two adapters implement it: SQLite's C API
// (the embedded default) and unixODBC (a server reached through a driver).
// Whatever an engine refuses, an adapter throws as Failure with the database number.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/value.h"

namespace doz::db {

struct ColumnInfo {
    std::string name;
    std::string declaredType;  // as the engine reports it; FieldTypeFromDeclared maps it
};

// One parameter of a stored procedure as the server describes it (ODBC's SQLProcedureColumns).
struct ProcedureColumn {
    std::string schema;
    std::string procedure;  // as the server spells it
    std::string name;
    int columnType = 0;     // SQL_PARAM_INPUT, SQL_PARAM_INPUT_OUTPUT, SQL_PARAM_OUTPUT, SQL_RESULT_COL, ...
    int dataType = 0;       // the ODBC SQL type
    std::string typeName;   // the server's own name of the type
    long long size = 0;     // characters for character types
};

// A prepared statement, executed again after Reset with new bindings.
class Statement {
public:
    virtual ~Statement() = default;
    // Clears the last execution's results and bindings.
    virtual void Reset() = 0;
    // 1-based, as "?" markers count.
    virtual void Bind(int index, const Value& value) = 0;
    // Executes on the first call after Reset; true while a row is available.
    virtual bool Step() = 0;
    virtual int ColumnCount() = 0;
    virtual ColumnInfo Column(int index) = 0;  // 0-based
    // The column's value in the current row as the engine gives it (not yet coerced).
    virtual Value Get(int index, FieldType expected) = 0;
    // Rows changed by the last execution.
    virtual long long Changes() = 0;
};

class Backend {
public:
    virtual ~Backend() = default;
    virtual std::unique_ptr<Statement> Prepare(std::string_view sql) = 0;
    virtual void Begin() = 0;
    virtual void Commit() = 0;
    virtual void Rollback() = 0;
    // True when the engine itself ended the open transaction (after an I/O error, say):
    // what follows would otherwise run, and commit, statement by statement.
    virtual bool TransactionLost() { return false; }
    // Primary key columns of a table, in key order; empty when it has none or is unknown.
    virtual std::vector<std::string> PrimaryKey(const std::string& table) = 0;
    // The connection's "Server Name": where the database lives.
    virtual std::string ServerName() = 0;
    virtual std::string EngineName() const = 0;
    // After rows were inserted with explicit keys, makes the next generated key follow
    // the largest one (engines with separate sequences need this; SQLite does not).
    virtual void AdvanceIdentity(const std::string& table, const std::string& column) {
        (void)table;
        (void)column;
    }
    // The parameters of a stored procedure in their order; empty when the engine has no
    // procedure of that name, or no stored procedures at all.
    virtual std::vector<ProcedureColumn> ProcedureColumns(const std::string& procedure) {
        (void)procedure;
        return {};
    }
    // An equality test of a column with a "?" marker that holds for equal values of the
    // column's kind (dates stored as text compare as dates).
    virtual std::string EqualsMarker(const std::string& column, FieldType type) const {
        (void)type;
        return column + " = ?";
    }
};

}  // namespace doz::db
