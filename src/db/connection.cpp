/*
 * Wraps one Backend with a cache of prepared statements, a record of the open transaction and the
 * helpers that run SQL. Execute, Query, Run and Scalar all go through Prepared, which returns a
 * reset statement either from the cache or freshly prepared. The caller then binds, steps, reads
 * and resets it, so a cached statement never keeps another call's results. inTransaction_ is the
 * connection's own view of the transaction: Close rolls it back, and Prepared and CommitTrans
 * refuse to continue once the engine reports it lost. Transaction ties BeginTrans to a scope and
 * rolls back unless Commit succeeded.
 */
#include "db/connection.h"

#include "core/failure.h"
#include "core/text.h"
#include "db/odbc_backend.h"
#include "db/recordset.h"
#include "db/sqlite_backend.h"

namespace doz::db {

namespace {

// Shared by Prepared and CommitTrans, so a transaction the engine dropped fails the same way in
// both instead of later statements running one by one outside it.
Failure TransactionLost() {
    return Failure(failure::kDatabase,
                   "The job database ended the transaction after an error; none of its changes were saved.");
}

// Limit on cached statements. At this count, preparing a new text drops the least recently used
// one.
constexpr std::size_t kStatementCacheSize = 64;

// Params index 0 binds to marker 1, so {a, b} fill the first and second "?".
void BindAll(Statement& st, const Params& params) {
    for (std::size_t i = 0; i < params.size(); ++i) st.Bind(static_cast<int>(i + 1), params[i]);
}
}  // namespace

Connection::Connection(std::unique_ptr<Backend> backend) : backend_(std::move(backend)) {}

Connection::~Connection() { Close(); }

std::shared_ptr<Connection> Connection::OpenSqlite(const std::string& path, bool create) {
    return std::make_shared<Connection>(db::OpenSqlite(path, create));
}

std::shared_ptr<Connection> Connection::OpenOdbc(const std::string& connectionString) {
    return std::make_shared<Connection>(db::OpenOdbc(connectionString));
}

// A second call finds backend_ null and returns. Rollback failures are swallowed, so closing,
// which the destructor also does, never throws.
void Connection::Close() {
    if (!backend_) return;
    if (inTransaction_) {
        try {
            backend_->Rollback();
        } catch (const Failure&) {
            // Closing: the open transaction ends either way.
        }
        inTransaction_ = false;
    }
    // The index goes first because its keys are string_views into the list's strings. The
    // statements are released before the backend that prepared them.
    statementIndex_.clear();
    statements_.clear();
    backend_.reset();
}

// Every engine call goes through here, so a closed connection fails with 3704 rather than using a
// null backend.
Backend& Connection::Live() {
    if (!backend_) throw Failure(3704, "Operation is not allowed when the object is closed.");
    return *backend_;
}

std::string Connection::ServerName() { return Live().ServerName(); }

std::string Connection::EngineName() const { return backend_ ? backend_->EngineName() : ""; }

Statement& Connection::Prepared(std::string_view sql) {
    Backend& backend = Live();
    if (inTransaction_ && backend.TransactionLost())
        throw TransactionLost();
    // On a hit, splice moves the entry to the front without invalidating its iterator, so the
    // index entry stays valid.
    if (auto it = statementIndex_.find(sql); it != statementIndex_.end()) {
        statements_.splice(statements_.begin(), statements_, it->second);
        Statement& st = *it->second->second;
        st.Reset();
        return st;
    }
    // Prepared before anything is evicted, so a Prepare that throws leaves the cache as it was.
    auto stmt = backend.Prepare(sql);
    if (statements_.size() >= kStatementCacheSize) {
        // The index entry is erased while its key still views live text in the list node.
        statementIndex_.erase(statements_.back().first);
        statements_.pop_back();
    }
    statements_.emplace_front(std::string(sql), std::move(stmt));
    // The key views the string stored in the list node, not the caller's sql, so it stays valid
    // until that node is erased.
    statementIndex_[statements_.front().first] = statements_.begin();
    return *statements_.front().second;
}

long long Connection::Execute(std::string_view sql, const Params& params) {
    Statement& st = Prepared(sql);
    BindAll(st, params);
    // Any rows are stepped through and discarded, so the statement has run to completion before
    // Changes is read.
    while (st.Step()) {
    }
    const long long n = st.Changes();
    st.Reset();
    return n;
}

// Lines gather until one ends in ";", and that text is then prepared and stepped once, outside the
// cache. A "--" line is skipped only when nothing has gathered yet, so a comment inside a
// statement stays in it. For example "CREATE TABLE t(\n a INT\n);" runs as one statement on its
// third line. A last statement without ";" runs after the loop.
void Connection::ExecuteScript(std::string_view script) {
    std::string statement;
    for (const std::string& line : Split(script, '\n')) {
        const std::string_view t = Trim(line);
        if (t.substr(0, 2) == "--" && statement.find_first_not_of(" \r\n\t") == std::string::npos) continue;
        statement += line;
        statement += '\n';
        std::string_view end = Trim(std::string_view(line));
        while (!end.empty() && (end.back() == '\r' || end.back() == '\t')) end.remove_suffix(1);
        if (!end.empty() && end.back() == ';') {
            Live().Prepare(statement)->Step();
            statement.clear();
        }
    }
    if (statement.find_first_not_of(" \r\n\t") != std::string::npos) Live().Prepare(statement)->Step();
}

Recordset Connection::Query(std::string_view sql, const Params& params, CursorType cursor, LockType lock) {
    Statement& st = Prepared(sql);
    BindAll(st, params);
    // The rows are read out before Reset frees the statement for reuse. Attach needs
    // shared_from_this, so the connection must be owned by a shared_ptr, as OpenSqlite and
    // OpenOdbc return it.
    Recordset rs = Recordset::Load(st, std::string(sql));
    st.Reset();
    rs.Attach(shared_from_this(), cursor, lock);
    return rs;
}

Recordset Connection::Run(std::string_view sql, const Params& params, long long* affected) {
    Statement& st = Prepared(sql);
    BindAll(st, params);
    Recordset rs = Recordset::Load(st, std::string(sql));
    // Read before Reset, which clears the last execution's results.
    if (affected) *affected = st.Changes();
    st.Reset();
    rs.Attach(shared_from_this(), CursorType::ForwardOnly, LockType::ReadOnly);
    return rs;
}

Value Connection::Scalar(std::string_view sql, const Params& params) {
    Statement& st = Prepared(sql);
    BindAll(st, params);
    Value v;
    // Only the first row is read. The value is coerced to the kind declared for column 0, so each
    // engine's reading comes back as the same value. Without a row or a column, null is returned.
    if (st.Step() && st.ColumnCount() > 0) {
        const ColumnInfo c = st.Column(0);
        const FieldType type = FieldTypeFromDeclared(c.declaredType);
        v = st.Get(0, type).CoercedTo(type);
    }
    st.Reset();
    return v;
}

void Connection::BeginTrans() {
    if (inTransaction_) throw Failure(failure::kDatabase, "A transaction is already open on this connection.");
    Live().Begin();
    // Set only after Begin succeeds, so a failed Begin leaves the connection outside a
    // transaction.
    inTransaction_ = true;
}

void Connection::CommitTrans() {
    if (!inTransaction_) throw Failure(failure::kDatabase, "No transaction is open on this connection.");
    // Throws instead of committing when the engine already ended the transaction. inTransaction_
    // stays true, so a later RollbackTrans or Close still rolls back.
    if (Live().TransactionLost())
        throw TransactionLost();
    Live().Commit();
    inTransaction_ = false;
}

void Connection::RollbackTrans() {
    if (!inTransaction_) return;
    // Cleared before Rollback, so even a Rollback that throws leaves the connection outside a
    // transaction, and a second call does not retry it.
    inTransaction_ = false;
    Live().Rollback();
}

const std::vector<std::string>& Connection::PrimaryKey(const std::string& table) {
    // Keyed by the lower-cased name, so "Jobs" and "jobs" share one lookup. An empty result is
    // cached too.
    const std::string key = ToLower(table);
    if (auto it = keys_.find(key); it != keys_.end()) return it->second;
    return keys_[key] = Live().PrimaryKey(table);
}

std::string Connection::EqualsMarker(const std::string& column, FieldType type) const {
    // Still answers on a closed connection, using the plain "column = ?" form the base Backend
    // gives.
    return backend_ ? backend_->EqualsMarker(column, type) : column + " = ?";
}

// When BeginTrans throws, no Transaction exists and no destructor runs.
Transaction::Transaction(Connection& connection) : connection_(connection) { connection_.BeginTrans(); }

Transaction::~Transaction() {
    if (done_) return;
    try {
        // Reached for any uncommitted scope, including one whose Commit threw. Failures are
        // swallowed because a destructor must not throw.
        connection_.RollbackTrans();
    } catch (const Failure&) {
        // Nothing more can be done while unwinding; the engine drops the transaction.
    }
}

void Transaction::Commit() {
    connection_.CommitTrans();
    // Set only after CommitTrans returns, so a failed commit is still rolled back at the end of
    // the scope.
    done_ = true;
}

}  // namespace doz::db
