#pragma once
// One open job database: prepared statements kept for reuse, transactions, and the
// queries that fill record sets. Every value from outside a statement is a bound "?".
// Failures are thrown as Failure: the engine's with the database number, a closed connection's 3704.
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/value.h"
#include "db/backend.h"

namespace doz::db {

class Recordset;

// The host's numbers for cursor and lock kinds; kept so callers read as they always did.
enum class CursorType { ForwardOnly = 0, Keyset = 1, Dynamic = 2, Static = 3 };
enum class LockType { ReadOnly = 1, Pessimistic = 2, Optimistic = 3, BatchOptimistic = 4 };

using Params = std::vector<Value>;

class Connection : public std::enable_shared_from_this<Connection> {
public:
    explicit Connection(std::unique_ptr<Backend> backend);
    ~Connection();

    static std::shared_ptr<Connection> OpenSqlite(const std::string& path, bool create = false);
    static std::shared_ptr<Connection> OpenOdbc(const std::string& connectionString);

    bool IsOpen() const { return backend_ != nullptr; }
    void Close();

    std::string ServerName();
    std::string EngineName() const;

    // Runs one statement; the number of rows it changed.
    long long Execute(std::string_view sql, const Params& params = {});
    // Runs a script of statements separated by ";" at the ends of lines (schema files).
    void ExecuteScript(std::string_view script);
    // A client-side copy of the rows; connected unless disconnect is set.
    Recordset Query(std::string_view sql, const Params& params = {}, CursorType cursor = CursorType::Static,
                    LockType lock = LockType::BatchOptimistic);
    // Runs one statement of any kind: the rows it returned (none: a record set without
    // fields) and the number of rows it changed.
    Recordset Run(std::string_view sql, const Params& params, long long* affected);
    // The first column of the first row, or null.
    Value Scalar(std::string_view sql, const Params& params = {});

    void BeginTrans();
    void CommitTrans();
    void RollbackTrans();
    bool InTransaction() const { return inTransaction_; }

    // Primary key columns of a table (cached).
    const std::vector<std::string>& PrimaryKey(const std::string& table);
    std::string EqualsMarker(const std::string& column, FieldType type) const;
    void AdvanceIdentity(const std::string& table, const std::string& column) { Live().AdvanceIdentity(table, column); }
    std::vector<ProcedureColumn> ProcedureColumns(const std::string& procedure) {
        return Live().ProcedureColumns(procedure);
    }

    // A prepared statement for the text, reset and ready to bind; kept for reuse.
    Statement& Prepared(std::string_view sql);

private:
    Backend& Live();

    std::unique_ptr<Backend> backend_;
    bool inTransaction_ = false;
    // Least recently used statements are dropped first.
    std::list<std::pair<std::string, std::unique_ptr<Statement>>> statements_;
    std::unordered_map<std::string_view, decltype(statements_)::iterator> statementIndex_;
    std::unordered_map<std::string, std::vector<std::string>> keys_;
};

// Begins a transaction; rolls it back when it goes out of scope uncommitted.
class Transaction {
public:
    explicit Transaction(Connection& connection);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void Commit();

private:
    Connection& connection_;
    bool done_ = false;
};

}  // namespace doz::db
