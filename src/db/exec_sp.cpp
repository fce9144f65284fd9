/*
 * Runs stored procedures in one of two ways, chosen by the connection's engine name. On SQLite it
 * runs a C++ builtin looked up by name; on any other engine it describes a server procedure
 * through ODBC and calls it with CALL. Both paths fill the input parameters from one TAB-separated
 * text through AssignArguments and ArgumentValue. Both produce a Run holding the parameter list
 * and optional rows. ExecSP then reads "@ID" and "@ErrNo" from the parameters to set the caller's
 * identifier or throw a ProcedureFailure. DBExecSP adds the shared connection and the reconnect
 * choice in front of ExecSP.
 */
#include "db/exec_sp.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/picture.h"
#include "core/text.h"
#include "db/db_access.h"

namespace doz::db {

namespace {


// Whole numbers as the host converts them: halves to the even neighbour, and a
// result outside the type's range is an overflow.
Value WholeNumber(const std::string& text, double low, double high) {
    // A text that is no number gives 0, not a failure.
    const auto n = ParseNumber(text);
    if (!n) return Value(0);
    // nearbyint under the default rounding mode sends halves to the even neighbour: "2.5" gives 2
    // and "3.5" gives 4.
    const double rounded = std::nearbyint(*n);
    // The bounds are checked after rounding. With high 32767, "32767.4" passes and "32767.6" is an
    // overflow.
    if (rounded < low || rounded > high) throw failure::Overflow();
    return Value(static_cast<long long>(rounded));
}

// The first parameter whose name matches ignoring case, in a form the builtins can write to;
// nullptr when there is none.
ProcedureParameter* Find(ProcedureParameters& parameters, std::string_view name) {
    for (auto& p : parameters)
        if (EqualsIgnoreCase(p.name, name)) return &p;
    return nullptr;
}

bool IsInput(const ProcedureParameter& p) { return p.direction == ParamDirection::Input; }

[[noreturn]] void NoSuchProcedure(const std::string& procedure) {
    throw Failure(failure::kDatabase, "Could not find stored procedure '" + procedure + "'.");
}

// The host's type number for a type as ODBC describes it.
int AdTypeOf(const ProcedureColumn& c) {
    // The PostgreSQL driver reports booleans as character data by default; the name tells.
    if (EqualsIgnoreCase(c.typeName, "bool") || EqualsIgnoreCase(c.typeName, "boolean")) return adtype::kBoolean;
    switch (c.dataType) {
        case SQL_SMALLINT: return adtype::kSmallInt;
        case SQL_INTEGER: return adtype::kInteger;
        case SQL_TINYINT: return adtype::kUnsignedTinyInt;
        case SQL_BIGINT: return adtype::kBigInt;
        case SQL_REAL: return adtype::kSingle;
        case SQL_FLOAT:
        case SQL_DOUBLE: return adtype::kDouble;
        case SQL_NUMERIC:
        case SQL_DECIMAL: return adtype::kNumeric;
        case SQL_BIT: return adtype::kBoolean;
        case SQL_TYPE_DATE:
        case SQL_DATE: return adtype::kDBDate;
        case SQL_TYPE_TIME:
        case SQL_TIME: return adtype::kDBTime;
        case SQL_TYPE_TIMESTAMP:
        case SQL_TIMESTAMP: return adtype::kDBTimeStamp;
        case SQL_CHAR: return adtype::kChar;
        case SQL_VARCHAR: return adtype::kVarChar;
        case SQL_LONGVARCHAR: return adtype::kLongVarChar;
        case SQL_WCHAR: return adtype::kWChar;
        case SQL_WVARCHAR: return adtype::kVarWChar;
        case SQL_WLONGVARCHAR: return adtype::kLongVarWChar;
        default: return 0;  // not known: its argument is passed as text
    }
}

// Maps the column type that procedure metadata reports for each described column to a parameter
// direction.
std::optional<ParamDirection> DirectionOf(int columnType) {
    switch (columnType) {
        case SQL_PARAM_INPUT: return ParamDirection::Input;
        case SQL_PARAM_INPUT_OUTPUT: return ParamDirection::InputOutput;
        case SQL_PARAM_OUTPUT: return ParamDirection::Output;
        case SQL_RETURN_VALUE: return ParamDirection::ReturnValue;
        default: return std::nullopt;  // a result column, not a parameter
    }
}

// Embedded quotes are doubled, so a"b becomes "a""b" and the name cannot end the quoting early.
std::string Quoted(std::string_view name) { return "\"" + ReplaceAll(name, "\"", "\"\"") + "\""; }

struct Run {
    ProcedureParameters parameters;
    std::optional<Recordset> rows;  // none: the procedure returned no rows
};

// A server procedure through ODBC, called the PostgreSQL way: the arguments that were
// set go by name (the others take the procedure's defaults), the outputs come back as
// the CALL's one row, and the rows through the refcursor output.
Run RunOnServer(Connection& connection, const std::string& procedure, const std::string& arguments) {
    // The description also lists result columns; DirectionOf drops them in the loop below.
    const std::vector<ProcedureColumn> columns = connection.ProcedureColumns(procedure);
    Run run;
    std::vector<std::string> typeNames;
    for (const ProcedureColumn& c : columns) {
        const auto direction = DirectionOf(c.columnType);
        if (!direction) continue;
        run.parameters.push_back(ProcedureParameter{c.name, AdTypeOf(c), *direction, c.size, std::nullopt});
        // typeNames grows in step with run.parameters, so index i gives the SQL type of parameter
        // i, used for the CAST and the refcursor test.
        typeNames.push_back(c.typeName);
    }
    // This checks the whole description, not the parameter list, so a procedure with result
    // columns but no parameters still counts as found.
    if (columns.empty()) NoSuchProcedure(procedure);
    AssignArguments(run.parameters, arguments);

    // The schema and name come from the first described column, so the CALL names exactly the
    // procedure that was described.
    std::string sql = "CALL " + Quoted(columns.front().schema) + "." + Quoted(columns.front().procedure) + "(";
    Params values;
    for (std::size_t i = 0; i < run.parameters.size(); ++i) {
        const ProcedureParameter& p = run.parameters[i];
        // InputOutput parameters and inputs that got no argument and no value are left out of the
        // CALL, so the server applies its own defaults to them.
        if (!IsInput(p) || !p.value) continue;
        // The driver sends whole numbers as 64-bit; the cast lets the server pick the procedure.
        const std::string type = EqualsIgnoreCase(typeNames[i], "char") ? "bpchar" : typeNames[i];
        // For example, inputs "@a" (integer) and "@b" (text) give CALL "s"."p"("@a" => CAST(? AS
        // integer), "@b" => CAST(? AS text)).
        sql += (values.empty() ? "" : ", ") + Quoted(p.name) + " => CAST(? AS " + type + ")";
        values.push_back(*p.value);
    }
    sql += ")";

    // A refcursor lives until the end of its transaction.
    std::optional<Transaction> transaction;
    // A transaction is begun only when none is open. A caller's own transaction keeps the cursor
    // alive and is not committed here.
    if (!connection.InTransaction()) transaction.emplace(connection);
    Recordset outputs = connection.Query(sql, values);
    for (std::size_t i = 0; i < run.parameters.size(); ++i) {
        ProcedureParameter& p = run.parameters[i];
        if (IsInput(p)) continue;
        // Each non-input parameter takes the CALL row's column of the same name, or null when
        // there is no row or no such column.
        p.value = outputs.RecordCount() > 0 && outputs.HasField(p.name) ? outputs.Get(p.name) : Value();
        // A non-null refcursor output holds a server cursor name. Its rows are fetched in full and
        // the cursor closed before the commit below.
        if (EqualsIgnoreCase(typeNames[i], "refcursor") && !p.value->IsNull()) {
            const std::string cursor = Quoted(p.value->AsText());
            run.rows = connection.Query("FETCH ALL FROM " + cursor);
            connection.Execute("CLOSE " + cursor);
        }
    }
    // Commits only the transaction begun above.
    if (transaction) transaction->Commit();
    return run;
}

Run RunBuiltin(Connection& connection, const std::string& procedure, const std::string& arguments,
               const BuiltinProcedures& builtins) {
    const BuiltinProcedure* found = nullptr;
    for (const BuiltinProcedure& b : builtins)
        if (!found && EqualsIgnoreCase(b.name, procedure)) found = &b;
    if (!found) NoSuchProcedure(procedure);
    // The declared parameters are copied with their defaults, so arguments never change the shared
    // table.
    Run run{found->parameters, std::nullopt};
    AssignArguments(run.parameters, arguments);
    for (ProcedureParameter& p : run.parameters) {
        if (!IsInput(p)) {
            // Outputs start as null so that the body and GetParamValue see a held value even when
            // the body sets none.
            if (!p.value) p.value = Value();
            continue;
        }
        // An input with neither an argument nor a default stops the call before the body runs. For
        // example, getExternalSettings with no arguments fails on "@Application", while
        // "@SettingNo" defaults to 1.
        if (!p.value)
            throw Failure(failure::kDatabase, "Procedure or function '" + found->name + "' expects parameter '" +
                                                  p.name + "', which was not supplied.");
    }
    run.rows = found->body(connection, run.parameters);
    // The cursor is put on the first row before the record set is handed back.
    if (run.rows) run.rows->MoveFirst();
    return run;
}

std::int32_t Identifier(const ProcedureParameters& parameters) {
    const std::int64_t id = GetParamValue(FindParameter(parameters, "@ID")).AsInteger();
    // The value must fit 32 bits. For example, an "@ID" of 3000000000 is an overflow failure.
    if (id < INT32_MIN || id > INT32_MAX) throw failure::Overflow();
    return static_cast<std::int32_t>(id);
}

// ---- The job database's procedures, for SQLite -------------------------------------

const Value& Input(ProcedureParameters& parameters, std::string_view name) { return *Find(parameters, name)->value; }

void Output(ProcedureParameters& parameters, std::string_view name, Value value) {
    Find(parameters, name)->value = std::move(value);
}

// The three status parameters are InputOutput, so AssignArguments never fills them and RunBuiltin
// starts them as null.
ProcedureParameters WithStatusOutputs(ProcedureParameters inputs) {
    inputs.push_back({"@ID", adtype::kInteger, ParamDirection::InputOutput, 10, std::nullopt});
    inputs.push_back({"@ErrNo", adtype::kInteger, ParamDirection::InputOutput, 10, std::nullopt});
    inputs.push_back({"@ErrMsg", adtype::kVarChar, ParamDirection::InputOutput, 255, std::nullopt});
    return inputs;
}

// Settings 1 of "DOZ": the DOV version in use (Property1), the reference row
// ('qdeversion', 'current'). The same as the PostgreSQL procedure of that name.
std::optional<Recordset> GetExternalSettings(Connection& connection, ProcedureParameters& parameters) {
    const std::string application = Input(parameters, "@Application").AsText();
    const Value settingNo = Input(parameters, "@SettingNo");
    // The application compare is case-sensitive. Anything but "DOZ" with setting 1 gives @ErrNo
    // -1, which ExecSP turns into a ProcedureFailure carrying @ErrMsg.
    if (application != "DOZ" || settingNo.AsInteger() != 1) {
        Output(parameters, "@ErrNo", -1);
        Output(parameters, "@ErrMsg",
               "There are no external settings " + settingNo.AsText() + " for '" + application + "'.");
        return std::nullopt;
    }
    const Value version = connection.Scalar("SELECT Description FROM reference WHERE codetype = ? AND Code = ?",
                                            {"qdeversion", "current"});
    // -2 when the lookup gives null, so a missing version is reported rather than returned as an
    // empty property.
    if (version.IsNull()) {
        Output(parameters, "@ErrNo", -2);
        Output(parameters, "@ErrMsg", "The DOV version in use is not recorded (reference 'qdeversion', 'current').");
        return std::nullopt;
    }
    // The one result row is built in memory; SQLite is not asked for it.
    Recordset rows(
        {{"Application", FieldType::Text}, {"SettingNo", FieldType::Integer}, {"Property1", FieldType::Text}});
    rows.AddNew();
    rows.Set("Application", application);
    rows.Set("SettingNo", settingNo);
    rows.Set("Property1", version);
    rows.Update();
    // @ID takes the setting number, which ExecSP copies into the caller's identifier because a row
    // came back.
    Output(parameters, "@ID", settingNo);
    Output(parameters, "@ErrNo", 0);
    Output(parameters, "@ErrMsg", "");
    return rows;
}

}  // namespace

std::optional<Value> ArgumentValue(const ProcedureParameter& parameter, const std::string& text) {
    switch (parameter.type) {
        case adtype::kSmallInt:
        case adtype::kInteger:
        case adtype::kTinyInt:
        case adtype::kUnsignedTinyInt:
        // All five types share the range -32768 to 32767, so "40000" for an integer parameter is
        // failure 6.
        case adtype::kUnsignedInt: return WholeNumber(text, -32768, 32767);
        case adtype::kSingle:
        case adtype::kDouble:
        case adtype::kNumeric: {
            const auto n = ParseNumber(text);
            // A non-numeric text gives 0.0 rather than leaving the parameter unset.
            return Value(n ? *n : 0.0);
        }
        case adtype::kBigInt:
        // The 64-bit types are held to the 32-bit range: "3000000000" is an overflow.
        case adtype::kUnsignedBigInt: return WholeNumber(text, INT32_MIN, INT32_MAX);
        case adtype::kDate:
        case adtype::kDBDate:
        case adtype::kDBTime:
        case adtype::kDBTimeStamp: {
            const auto d = ParseDate(text);
            // Returning none keeps the parameter's existing value, such as a builtin's default.
            if (!d) return std::nullopt;
            return Value(*d);
        }
        // The text goes through Value's own boolean conversion.
        case adtype::kBoolean: return Value(Value(text).AsBool());
        case adtype::kChar:
        case adtype::kVarChar:
            if (parameter.size == kUnlimitedSize) return Value(text);
            // The text is cut to the declared size: with size 3, "ABCDE" becomes "ABC", and a
            // negative size is treated as 0, giving an empty text.
            return Value(LeftChars(text, static_cast<std::size_t>(std::max(0LL, parameter.size))));
        default: return Value(text);
    }
}

void AssignArguments(ProcedureParameters& parameters, const std::string& arguments) {
    // An empty text gives no arguments at all, not one empty argument.
    const std::vector<std::string> texts = arguments.empty() ? std::vector<std::string>{} : Split(arguments, '\t');
    std::size_t next = 0;
    for (ProcedureParameter& p : parameters) {
        if (!IsInput(p)) continue;
        // Argument texts beyond the last input are ignored.
        if (next == texts.size()) break;
        // An argument that converts to none still uses up its text, so the next input takes the
        // following one.
        if (auto v = ArgumentValue(p, texts[next++])) p.value = std::move(*v);
    }
}

const ProcedureParameter* FindParameter(const ProcedureParameters& parameters, std::string_view name) {
    for (const auto& p : parameters)
        if (EqualsIgnoreCase(p.name, name)) return &p;
    return nullptr;
}

Value GetParamValue(const ProcedureParameter* parameter) {
    if (!parameter || !parameter->value) return {};
    return *parameter->value;
}

const BuiltinProcedures& JobDatabaseProcedures() {
    // Built once on the first call and shared by every later ExecSP that uses the default
    // builtins.
    static const BuiltinProcedures procedures{
        {"getExternalSettings",
         WithStatusOutputs({{"@Application", adtype::kVarChar, ParamDirection::Input, 255, std::nullopt},
                            {"@SettingNo", adtype::kSmallInt, ParamDirection::Input, 5, Value(1)}}),
         GetExternalSettings},
    };
    return procedures;
}

Recordset ExecSP(Connection& connection, const std::string& procedure, const std::string& arguments,
                 std::int32_t& identifier, bool returnRows, const BuiltinProcedures& builtins) {
    // Only the exact engine name "sqlite" selects the builtins; every other engine is asked for a
    // server procedure.
    Run run = connection.EngineName() == "sqlite" ? RunBuiltin(connection, procedure, arguments, builtins)
                                                  : RunOnServer(connection, procedure, arguments);
    if (run.rows) {
        Recordset& rows = *run.rows;
        // shared_from_this requires the connection to be owned by a std::shared_ptr, which
        // DBExecSP's GetConnection path provides.
        rows.Attach(connection.shared_from_this(), CursorType::Dynamic, LockType::BatchOptimistic);
        // The identifier is set only when some rows came. An empty record set leaves it unchanged
        // and is returned attached even when returnRows is false.
        if (rows.RecordCount() > 0) {
            identifier = Identifier(run.parameters);
            if (!returnRows) rows.Disconnect();
        }
        return std::move(rows);
    }
    const Value errNo = GetParamValue(FindParameter(run.parameters, "@ErrNo"));
    // Without a held "@ErrNo" there is nothing to judge: an empty record set comes back and the
    // identifier is untouched.
    if (errNo.IsNull()) return Recordset();
    // Any negative number fails. For example, @ErrNo -2 throws a ProcedureFailure whose text is
    // @ErrMsg.
    if (errNo.AsDouble() < 0) throw ProcedureFailure(GetParamValue(FindParameter(run.parameters, "@ErrMsg")).AsText());
    identifier = Identifier(run.parameters);
    return Recordset();
}

std::optional<Recordset> DBExecSP(DbAccess& db, const std::string& procedure, const std::string& arguments,
                                  std::int32_t& identifier, bool reconnect, bool returnRows) {
    // Dropping first makes GetConnection open a new connection from the current settings.
    if (reconnect) db.Drop();
    const std::shared_ptr<Connection> connection = db.GetConnection();
    // An unopenable database gives none here; LastFailure on db says why.
    if (!connection) return std::nullopt;
    return ExecSP(*connection, procedure, arguments, identifier, returnRows);
}

}  // namespace doz::db
