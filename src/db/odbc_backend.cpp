/*
 * Implements the Backend and Statement interfaces over the ODBC API. OpenOdbc allocates an
 * environment and a connection handle, connects without prompting, and hands both handles to
 * OdbcBackend, which frees them when destroyed. Each Prepare makes an OdbcStatement owning one
 * statement handle. On a statement, Bind stores values in storage owned by the statement, the
 * first Step executes, later Steps fetch rows, and Get reads one column of the current row. Every
 * failing call becomes a Failure whose text gathers the driver's diagnostics, with a
 * lost-connection prefix when the connection itself went.
 */
#include "db/odbc_backend.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <optional>

#include "core/failure.h"
#include "core/text.h"

namespace doz::db {

namespace {

// What a user is told when the server or the way to it went away; the driver's or
// the server's own text follows.
constexpr std::string_view kConnectionLost = "The connection to the job database was lost: ";

// The texts of the diagnostic records of the last call on a handle.
std::string Diagnostics(SQLSMALLINT handleType, SQLHANDLE handle, bool* connectionFailure = nullptr) {
    std::string all;
    SQLCHAR state[6];
    SQLCHAR text[1024];
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    // Records are numbered from 1. The loop stops at the first call not returning SQL_SUCCESS,
    // which includes SQL_NO_DATA after the last record.
    for (SQLSMALLINT i = 1;
         SQLGetDiagRec(handleType, handle, i, state, &native, text, sizeof text, &len) == SQL_SUCCESS; ++i) {
        if (!all.empty()) all += "; ";
        all += reinterpret_cast<char*>(text);
        // Class 08 is a connection exception.
        if (connectionFailure && state[0] == '0' && state[1] == '8') *connectionFailure = true;
    }
    // A failing call that left no diagnostic records still gets a text.
    return all.empty() ? "ODBC call failed" : all;
}

// A driver that cannot report the attribute makes the call fail, and that counts as a live
// connection.
bool ConnectionDead(SQLHDBC dbc) {
    SQLUINTEGER dead = SQL_CD_FALSE;
    return SQL_SUCCEEDED(SQLGetConnectAttr(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) && dead == SQL_CD_TRUE;
}

// The failure of the last call on a handle of the connection dbc. A driver may name
// only its own step that failed when the connection went (PostgreSQL's says that its
// internal savepoint failed), so a lost connection is said first.
Failure CallFailure(SQLSMALLINT handleType, SQLHANDLE handle, SQLHDBC dbc) {
    bool connectionFailure = false;
    std::string text = Diagnostics(handleType, handle, &connectionFailure);
    // For example, a driver text naming a failed savepoint with state 08S01 becomes "The
    // connection to the job database was lost: " followed by that text.
    if (connectionFailure || ConnectionDead(dbc)) text.insert(0, kConnectionLost);
    return Failure(failure::kDatabase, std::move(text));
}

// SQL_NO_DATA counts as success, so a searched statement that matched no rows is not a failure.
bool Succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO || rc == SQL_NO_DATA; }

void Check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, SQLHDBC dbc) {
    if (!Succeeded(rc)) throw CallFailure(handleType, handle, dbc);
}

// Codes not listed, such as character and binary types, are read as text.
FieldType KindOfSqlType(SQLSMALLINT t) {
    switch (t) {
        case SQL_BIT: return FieldType::Boolean;
        case SQL_TINYINT: case SQL_SMALLINT: case SQL_INTEGER: case SQL_BIGINT: return FieldType::Integer;
        case SQL_REAL: case SQL_FLOAT: case SQL_DOUBLE: case SQL_NUMERIC: case SQL_DECIMAL: return FieldType::Double;
        case SQL_TYPE_DATE: case SQL_TYPE_TIMESTAMP: case SQL_DATETIME: case SQL_TYPE_TIME:
            return FieldType::DateTime;
        default: return FieldType::Text;
    }
}

class OdbcStatement final : public Statement {
public:
    OdbcStatement(SQLHDBC dbc, std::string_view sql) : dbc_(dbc) {
        Check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt_), SQL_HANDLE_DBC, dbc, dbc);
        const std::string text(sql);
        // SQLPrepare takes a non-const buffer, so the view is copied into a terminated string
        // first.
        const SQLRETURN rc = SQLPrepare(stmt_, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str())), SQL_NTS);
        // Diagnostics are read before the handle is freed, because freeing discards them. The
        // handle is freed here because the destructor does not run when a constructor throws.
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
            const Failure failure = CallFailure(SQL_HANDLE_STMT, stmt_, dbc);
            SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
            throw failure;
        }
    }
    ~OdbcStatement() override { SQLFreeHandle(SQL_HANDLE_STMT, stmt_); }

    // Closing the cursor and unbinding before clearing params_ leaves the driver no pointers into
    // freed storage. started_ false makes the next Step execute again.
    void Reset() override {
        SQLFreeStmt(stmt_, SQL_CLOSE);
        SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
        params_.clear();
        started_ = false;
        columnsRead_ = false;
        changes_ = 0;
    }

    void Bind(int index, const Value& v) override {
        // Each value gets its own Param that outlives this call, because the driver reads the data
        // and indicator pointers at SQLExecute, not at binding.
        Param& p = params_.emplace_back();
        SQLSMALLINT cType = SQL_C_CHAR, sqlType = SQL_VARCHAR;
        SQLPOINTER data = nullptr;
        SQLLEN size = 0;
        if (v.IsNull()) {
            // A null is sent as a VARCHAR of column size 1, since only the indicator matters.
            p.indicator = SQL_NULL_DATA;
            size = 1;
        } else if (v.IsBool()) {
            p.bit = v.AsBool() ? 1 : 0;
            cType = SQL_C_BIT, sqlType = SQL_BIT, data = &p.bit;
        } else if (v.IsInteger()) {
            p.integer = v.AsInteger();
            // Every integer is sent as a 64-bit BIGINT, whatever the parameter's declared type.
            cType = SQL_C_SBIGINT, sqlType = SQL_BIGINT, data = &p.integer;
        } else if (v.IsDouble()) {
            p.real = v.AsDouble();
            cType = SQL_C_DOUBLE, sqlType = SQL_DOUBLE, data = &p.real;
        } else if (v.IsDateTime()) {
            const DateTime d = v.AsDateTime();
            p.stamp = SQL_TIMESTAMP_STRUCT{static_cast<SQLSMALLINT>(d.year), static_cast<SQLUSMALLINT>(d.month),
                                           static_cast<SQLUSMALLINT>(d.day), static_cast<SQLUSMALLINT>(d.hour),
                                           static_cast<SQLUSMALLINT>(d.minute), static_cast<SQLUSMALLINT>(d.second), 0};
            // 19 is the width of "yyyy-mm-dd hh:mm:ss"; fractional seconds are sent as 0.
            cType = SQL_C_TYPE_TIMESTAMP, sqlType = SQL_TYPE_TIMESTAMP, data = &p.stamp, size = 19;
        } else {
            p.text = v.AsText();
            p.indicator = static_cast<SQLLEN>(p.text.size());
            data = p.text.data();
            // The column size is at least 1, so an empty text still declares a valid size, while
            // its indicator stays 0.
            size = std::max<SQLLEN>(1, p.indicator);
            // For example, a 5000-byte text is declared as long varchar, and a 4000-byte one as
            // varchar.
            if (size > 4000) sqlType = SQL_LONGVARCHAR;
        }
        // Fixed-size C types need no length, so the indicator is reset; only text and null use it.
        if (!v.IsNull() && !v.IsText()) p.indicator = 0;
        Check(SQLBindParameter(stmt_, static_cast<SQLUSMALLINT>(index), SQL_PARAM_INPUT, cType, sqlType,
                               static_cast<SQLULEN>(size), 0, data, static_cast<SQLLEN>(p.text.size()), &p.indicator),
              SQL_HANDLE_STMT, stmt_, dbc_);
    }

    bool Step() override {
        if (!started_) {
            started_ = true;
            // Execution happens lazily on the first Step, after all Binds.
            const SQLRETURN rc = SQLExecute(stmt_);
            // A searched statement that touched no rows returns SQL_NO_DATA, which is not an error
            // here.
            if (rc != SQL_NO_DATA) Check(rc, SQL_HANDLE_STMT, stmt_, dbc_);
            SQLLEN rows = 0;
            // The driver reports -1 when the count is unknown, and that is stored as 0.
            if (SQLRowCount(stmt_, &rows) == SQL_SUCCESS) changes_ = rows < 0 ? 0 : rows;
            SQLSMALLINT cols = 0;
            SQLNumResultCols(stmt_, &cols);
            columnCount_ = cols;
            // A statement without a result set reports no row at once; changes_ is already set.
            if (cols == 0) return false;
        }
        // Later Steps after a statement without columns keep returning false without fetching.
        if (columnCount_ == 0) return false;
        const SQLRETURN rc = SQLFetch(stmt_);
        // SQL_NO_DATA marks the end of the rows, not a failure.
        if (rc == SQL_NO_DATA) return false;
        Check(rc, SQL_HANDLE_STMT, stmt_, dbc_);
        return true;
    }

    int ColumnCount() override {
        // Before execution the prepared statement's metadata gives the count; afterwards the count
        // cached at execution is used.
        if (!started_) {
            SQLSMALLINT cols = 0;
            SQLNumResultCols(stmt_, &cols);
            return cols;
        }
        return columnCount_;
    }

    ColumnInfo Column(int i) override {
        ReadColumns();
        // at throws std::out_of_range for an index outside the result's columns.
        return columns_.at(static_cast<std::size_t>(i));
    }

    Value Get(int i, FieldType expected) override {
        ReadColumns();
        // ODBC columns are numbered from 1; callers use 0.
        const auto col = static_cast<SQLUSMALLINT>(i + 1);
        SQLLEN ind = 0;
        switch (expected) {
            case FieldType::Integer: {
                SQLBIGINT v = 0;
                // A typed read happens only when the described column is of the same kind.
                // Otherwise the code breaks out to the text read below, so an integer asked of a
                // text column comes back as text.
                if (sqlKinds_[static_cast<std::size_t>(i)] != FieldType::Integer) break;
                Check(SQLGetData(stmt_, col, SQL_C_SBIGINT, &v, sizeof v, &ind), SQL_HANDLE_STMT, stmt_, dbc_);
                if (ind == SQL_NULL_DATA) return {};
                return Value(static_cast<long long>(v));
            }
            case FieldType::Double: {
                double v = 0;
                if (sqlKinds_[static_cast<std::size_t>(i)] != FieldType::Double) break;
                Check(SQLGetData(stmt_, col, SQL_C_DOUBLE, &v, sizeof v, &ind), SQL_HANDLE_STMT, stmt_, dbc_);
                if (ind == SQL_NULL_DATA) return {};
                return Value(v);
            }
            case FieldType::DateTime: {
                SQL_TIMESTAMP_STRUCT ts{};
                if (sqlKinds_[static_cast<std::size_t>(i)] != FieldType::DateTime) break;
                Check(SQLGetData(stmt_, col, SQL_C_TYPE_TIMESTAMP, &ts, sizeof ts, &ind), SQL_HANDLE_STMT, stmt_,
                      dbc_);
                if (ind == SQL_NULL_DATA) return {};
                // Fractional seconds are dropped.
                DateTime d;
                d.year = ts.year, d.month = ts.month, d.day = ts.day;
                d.hour = ts.hour, d.minute = ts.minute, d.second = ts.second;
                return Value(d);
            }
            default: break;
        }
        // Everything else is read as text, in pieces when it is long.
        std::string out;
        char buf[4096];
        for (;;) {
            const SQLRETURN rc = SQLGetData(stmt_, col, SQL_C_CHAR, buf, sizeof buf, &ind);
            // SQL_NO_DATA follows the last piece of a long value that was read in parts.
            if (rc == SQL_NO_DATA) break;
            Check(rc, SQL_HANDLE_STMT, stmt_, dbc_);
            if (ind == SQL_NULL_DATA) return {};
            // When the value does not fit, the driver fills the buffer with 4095 characters plus a
            // terminator, and the next call continues with the rest. For example, 10000 characters
            // arrive as 4095, 4095 and 1810.
            if (ind == SQL_NO_TOTAL || ind >= static_cast<SQLLEN>(sizeof buf)) {
                out.append(buf, sizeof buf - 1);
                continue;
            }
            // On the last piece the indicator is its remaining length.
            out.append(buf, static_cast<std::size_t>(ind));
            break;
        }
        return Value(std::move(out));
    }

    long long Changes() override { return changes_; }

private:
    // One slot per kind; only the one matching the bound value is pointed at the driver.
    struct Param {
        std::string text;
        SQLBIGINT integer = 0;
        double real = 0;
        unsigned char bit = 0;
        SQL_TIMESTAMP_STRUCT stamp{};
        SQLLEN indicator = 0;
    };

    void ReadColumns() {
        // Columns are described once per execution, since Reset clears columnsRead_.
        if (columnsRead_) return;
        columnsRead_ = true;
        columns_.clear();
        sqlKinds_.clear();
        SQLSMALLINT cols = 0;
        SQLNumResultCols(stmt_, &cols);
        for (SQLSMALLINT c = 1; c <= cols; ++c) {
            SQLCHAR name[256];
            SQLSMALLINT nameLen = 0, type = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            Check(SQLDescribeCol(stmt_, static_cast<SQLUSMALLINT>(c), name, sizeof name, &nameLen, &type, &size,
                                 &digits, &nullable),
                  SQL_HANDLE_STMT, stmt_, dbc_);
            char typeName[128] = {0};
            SQLSMALLINT tnLen = 0;
            // The type name buffer starts zeroed, so a driver that reports nothing leaves it
            // empty.
            SQLColAttribute(stmt_, static_cast<SQLUSMALLINT>(c), SQL_DESC_TYPE_NAME, typeName, sizeof typeName, &tnLen,
                            nullptr);
            FieldType kind = KindOfSqlType(type);
            std::string declared = typeName;
            // Drivers that report booleans as text still name the type.
            if (FieldTypeFromDeclared(declared) == FieldType::Boolean) kind = FieldType::Boolean;
            // An unnamed type becomes "text" only for text columns; others keep an empty name.
            if (declared.empty()) declared = kind == FieldType::Text ? "text" : "";
            columns_.push_back(ColumnInfo{reinterpret_cast<char*>(name), declared});
            // columns_ and sqlKinds_ are filled in step, so index i in either describes the same
            // column.
            sqlKinds_.push_back(kind);
        }
    }

    SQLHDBC dbc_;
    SQLHSTMT stmt_ = SQL_NULL_HSTMT;
    std::deque<Param> params_;  // stable addresses: the driver reads them at execution
    bool started_ = false;
    bool columnsRead_ = false;
    // Set at the first Step and reused by later Steps and by ColumnCount.
    SQLSMALLINT columnCount_ = 0;
    long long changes_ = 0;
    std::vector<ColumnInfo> columns_;
    std::vector<FieldType> sqlKinds_;
};

class OdbcBackend final : public Backend {
public:
    OdbcBackend(SQLHENV env, SQLHDBC dbc) : env_(env), dbc_(dbc) {}
    // Statements made by Prepare hold the raw connection handle, so they must be destroyed before
    // the backend. The connection is disconnected and freed before its environment.
    ~OdbcBackend() override {
        SQLDisconnect(dbc_);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
    }

    std::unique_ptr<Statement> Prepare(std::string_view sql) override {
        return std::make_unique<OdbcStatement>(dbc_, sql);
    }

    void Begin() override {
        // With autocommit off, the next statement starts a transaction; End turns autocommit back
        // on.
        Check(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
              SQL_HANDLE_DBC, dbc_, dbc_);
    }
    void Commit() override { End(SQL_COMMIT); }
    void Rollback() override { End(SQL_ROLLBACK); }

    std::vector<std::string> PrimaryKey(const std::string& table) override {
        // The name as given is tried first, then lower-case, and the first one with any key
        // columns wins.
        for (const std::string& name : {table, ToLower(table)}) {
            std::vector<std::pair<int, std::string>> keys;
            SQLHSTMT stmt = SQL_NULL_HSTMT;
            Check(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt), SQL_HANDLE_DBC, dbc_, dbc_);
            std::string t = name;
            if (SQL_SUCCEEDED(SQLPrimaryKeys(stmt, nullptr, 0, nullptr, 0,
                                             reinterpret_cast<SQLCHAR*>(t.data()), SQL_NTS))) {
                while (SQL_SUCCEEDED(SQLFetch(stmt))) {
                    char col[256] = {0};
                    SQLSMALLINT seq = 0;
                    SQLLEN ind = 0;
                    // Columns 4 and 5 of the SQLPrimaryKeys result are the column name and its
                    // position in the key.
                    SQLGetData(stmt, 4, SQL_C_CHAR, col, sizeof col, &ind);
                    SQLGetData(stmt, 5, SQL_C_SSHORT, &seq, sizeof seq, &ind);
                    keys.emplace_back(seq, col);
                }
            }
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
            if (!keys.empty()) {
                // Sorting by that position puts a compound key in key order: (2,"b") and (1,"a")
                // give a, b.
                std::sort(keys.begin(), keys.end());
                std::vector<std::string> r;
                for (auto& k : keys) r.push_back(k.second);
                return r;
            }
        }
        // A table without a key under either spelling gives an empty list.
        return {};
    }

    std::vector<ProcedureColumn> ProcedureColumns(const std::string& procedure) override {
        // Names without quotes are kept in lower case by some servers.
        for (const std::string& name : {procedure, ToLower(procedure)}) {
            std::vector<ProcedureColumn> columns;
            SQLHSTMT stmt = SQL_NULL_HSTMT;
            Check(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt), SQL_HANDLE_DBC, dbc_, dbc_);
            std::string p = name;
            if (SQL_SUCCEEDED(SQLProcedureColumns(stmt, nullptr, 0, nullptr, 0, reinterpret_cast<SQLCHAR*>(p.data()),
                                                  SQL_NTS, nullptr, 0))) {
                // Reads columns of up to 255 characters; null becomes an empty text.
                auto text = [stmt](SQLUSMALLINT col) {
                    char buf[256] = {0};
                    SQLLEN ind = 0;
                    SQLGetData(stmt, col, SQL_C_CHAR, buf, sizeof buf, &ind);
                    return ind == SQL_NULL_DATA ? std::string() : std::string(buf);
                };
                auto number = [stmt](SQLUSMALLINT col) {
                    SQLBIGINT v = 0;
                    SQLLEN ind = 0;
                    SQLGetData(stmt, col, SQL_C_SBIGINT, &v, sizeof v, &ind);
                    return ind == SQL_NULL_DATA ? 0LL : static_cast<long long>(v);
                };
                while (SQL_SUCCEEDED(SQLFetch(stmt))) {
                    // The fields are schema, procedure, column name, column type, data type, type
                    // name and column size, from result columns 2 to 8.
                    ProcedureColumn c{text(2), text(3), text(4), static_cast<int>(number(5)),
                                      static_cast<int>(number(6)), text(7), number(8)};
                    // The name is a pattern: keep the one procedure that has exactly this name.
                    if (c.procedure != name) continue;
                    // Only the first schema met is kept, so a procedure name found in two schemas
                    // is not mixed.
                    if (!columns.empty() && c.schema != columns.front().schema) continue;
                    columns.push_back(std::move(c));
                }
            }
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
            // The lower-case spelling is tried only when the given one found nothing.
            if (!columns.empty()) return columns;
        }
        return {};
    }

    std::string ServerName() override {
        char name[256] = {0};
        SQLSMALLINT len = 0;
        // Returns an empty name when the driver cannot report one.
        if (!SQL_SUCCEEDED(SQLGetInfo(dbc_, SQL_SERVER_NAME, name, sizeof name, &len))) return {};
        return name;
    }

    std::string EngineName() const override { return "odbc"; }

    void AdvanceIdentity(const std::string& table, const std::string& column) override {
        // Only a DBMS that names itself exactly "PostgreSQL" has its sequence moved; other servers
        // are left alone.
        if (Dbms() != "PostgreSQL") return;
        // Names come from our own schema code, never from outside input.
        const std::string sql = "SELECT setval(pg_get_serial_sequence('" + ToLower(table) + "', '" + ToLower(column) +
                                "'), COALESCE((SELECT MAX(" + column + ") FROM " + table + "), 0) + 1, false)";
        OdbcStatement st(dbc_, sql);
        // The single result row is drained so the SELECT runs; the statement is freed when st
        // leaves scope.
        while (st.Step()) {
        }
    }

private:
    std::string Dbms() {
        char name[128] = {0};
        SQLSMALLINT len = 0;
        if (!SQL_SUCCEEDED(SQLGetInfo(dbc_, SQL_DBMS_NAME, name, sizeof name, &len))) return {};
        return name;
    }

    void End(SQLSMALLINT how) {
        const SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, dbc_, how);
        // Read before autocommit is set back: that call clears the diagnostics.
        std::optional<Failure> failure;
        if (!Succeeded(rc)) failure = CallFailure(SQL_HANDLE_DBC, dbc_, dbc_);
        // Autocommit is set back even when ending the transaction failed, so the connection leaves
        // transaction mode either way.
        SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
        if (failure) throw *failure;
    }

    SQLHENV env_;
    SQLHDBC dbc_;
};

Failure NoDriverManager() { return Failure(failure::kDatabase, "Cannot start the ODBC driver manager"); }

}  // namespace

std::unique_ptr<Backend> OpenOdbc(const std::string& connectionString) {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
        throw NoDriverManager();
    // ODBC requires the version attribute on the environment before any connection handle is
    // allocated from it.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
        SQLFreeHandle(SQL_HANDLE_ENV, env);
        throw NoDriverManager();
    }
    // Waits at most 15 seconds for the login.
    SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(15), 0);
    // The copy gives SQLDriverConnect the non-const buffer it takes, and it can be wiped
    // afterwards.
    std::string cs = connectionString;
    SQLCHAR out[1024];
    SQLSMALLINT outLen = 0;
    const SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(cs.data()), SQL_NTS, out,
                                          sizeof out, &outLen, SQL_DRIVER_NOPROMPT);
    // The completed connection string echoes the password: wipe it at once.
    std::memset(out, 0, sizeof out);
    std::fill(cs.begin(), cs.end(), '\0');
    if (!SQL_SUCCEEDED(rc)) {
        // Diagnostics are read before the handles are freed, because freeing discards them.
        const std::string msg = Diagnostics(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
        throw Failure(failure::kDatabase, msg);
    }
    // From here on, ownership of both handles passes to the backend, which frees them in its
    // destructor.
    return std::make_unique<OdbcBackend>(env, dbc);
}

}  // namespace doz::db
