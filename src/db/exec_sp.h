#pragma once
// Stored procedures, run the way the host's command objects ran them: the engine
// describes the parameters, the arguments come as one text split at TABs, each
// input parameter takes the next one converted by its type, and the output
// parameters "@ID", "@ErrNo" and "@ErrMsg" tell what happened.
//
// PostgreSQL (through ODBC) runs real procedures (data/schema/postgresql_procedures.sql):
// inputs are IN parameters, outputs are INOUT parameters, and the rows come back
// through an INOUT refcursor "@Rows" (null: the procedure returned no rows).
// SQLite has no stored procedures, so the ones the module calls are written here in
// C++ with declared parameters; they go through the same conversions and rules.
// ExecSP throws Failure (a negative "@ErrNo" as ProcedureFailure); DBExecSP returns none when
// the database cannot be opened.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/failure.h"
#include "core/value.h"
#include "db/connection.h"
#include "db/recordset.h"

namespace doz::db {

class DbAccess;

// The host's parameter type numbers; an argument is converted by them.
namespace adtype {
inline constexpr int kSmallInt = 2;
inline constexpr int kInteger = 3;
inline constexpr int kSingle = 4;
inline constexpr int kDouble = 5;
inline constexpr int kDate = 7;
inline constexpr int kBoolean = 11;
inline constexpr int kTinyInt = 16;
inline constexpr int kUnsignedTinyInt = 17;
inline constexpr int kUnsignedSmallInt = 18;
inline constexpr int kUnsignedInt = 19;
inline constexpr int kBigInt = 20;
inline constexpr int kUnsignedBigInt = 21;
inline constexpr int kChar = 129;
inline constexpr int kWChar = 130;
inline constexpr int kNumeric = 131;
inline constexpr int kDBDate = 133;
inline constexpr int kDBTime = 134;
inline constexpr int kDBTimeStamp = 135;
inline constexpr int kVarChar = 200;
inline constexpr int kLongVarChar = 201;
inline constexpr int kVarWChar = 202;
inline constexpr int kLongVarWChar = 203;
}  // namespace adtype

enum class ParamDirection { Input = 1, Output = 2, InputOutput = 3, ReturnValue = 4 };

// The size of a character parameter without a limit: its argument is never cut.
inline constexpr long long kUnlimitedSize = 2147483647;

inline constexpr const char* kExecSPSource = "modDBAccess.DBExecSP";

struct ProcedureParameter {
    std::string name;
    int type = adtype::kVarChar;
    ParamDirection direction = ParamDirection::Input;
    long long size = 0;  // characters, for character types
    // None: not set by an argument and no default known here (the engine's own applies).
    std::optional<Value> value;
};
using ProcedureParameters = std::vector<ProcedureParameter>;

// A procedure that reported an error through "@ErrNo" (number 30010, "@ErrMsg").
class ProcedureFailure : public Failure {
public:
    explicit ProcedureFailure(std::string description) : Failure(failure::kStoredProcedure, std::move(description)) {}
    const char* Source() const noexcept { return kExecSPSource; }
};

// The value an argument text gives a parameter of this type and size; none leaves the
// parameter as it is (a date parameter given a text that is not a date). An integer
// outside the range of its conversion is failure 6.
std::optional<Value> ArgumentValue(const ProcedureParameter& parameter, const std::string& text);
// Gives the input parameters, in order, the TAB-separated argument texts. Other
// directions take none; inputs beyond the last argument keep what they hold.
void AssignArguments(ProcedureParameters& parameters, const std::string& arguments);
// Ignoring case; nullptr when there is none.
const ProcedureParameter* FindParameter(const ProcedureParameters& parameters, std::string_view name);
// The parameter's value; null when there is no parameter or it holds none.
Value GetParamValue(const ProcedureParameter* parameter);

// A procedure for an engine without stored procedures.
struct BuiltinProcedure {
    std::string name;
    ProcedureParameters parameters;  // as declared; values hold the defaults
    // Reads the inputs and sets the outputs; the rows it returns, or none.
    std::function<std::optional<Recordset>(Connection&, ProcedureParameters&)> body;
};
using BuiltinProcedures = std::vector<BuiltinProcedure>;

// The job database's procedures on SQLite: "getExternalSettings".
const BuiltinProcedures& JobDatabaseProcedures();

// Runs a procedure on an open connection. The rows it returned (detached when there
// are some and returnRows is not set), or a record set without fields when it
// returned none. The identifier takes "@ID" when rows came, or when none came and
// "@ErrNo" is 0 or more; a negative "@ErrNo" is a ProcedureFailure. SQLite looks the
// name up in `builtins`.
Recordset ExecSP(Connection& connection, const std::string& procedure, const std::string& arguments,
                 std::int32_t& identifier, bool returnRows,
                 const BuiltinProcedures& builtins = JobDatabaseProcedures());

// ExecSP on the shared connection: none when the database cannot be opened.
std::optional<Recordset> DBExecSP(DbAccess& db, const std::string& procedure, const std::string& arguments,
                                  std::int32_t& identifier, bool reconnect, bool returnRows);

}  // namespace doz::db
