/*
 * Reports a module call's failures to the user and to a log file. Trap passes every failure except
 * ScriptError and Refusal to Report. Report counts it and, for the first one since Reset, turns it
 * into a number and text with Describe and hands it to LogError. LogError shows a message box,
 * then appends one dated line to logerror.log in the folder logFolder_ names at that moment. A
 * folder that cannot be found or a file that cannot be written drops the entry without any further
 * error.
 */
#include "log/error_log.h"

#include <new>
#include <stdexcept>

#include "core/file_system.h"
#include "core/picture.h"
#include "ui/ui.h"

namespace doz::log {

ErrorLog::ErrorLog(ui::Ui& ui, std::function<std::string()> logFolder, Clock clock)
    : ui_(ui), logFolder_(std::move(logFolder)), clock_(std::move(clock)) {}

// The folder is used exactly as given, so it must already end with its separator.
std::string LogFileIn(std::string_view folder) { return std::string(folder) + "logerror.log"; }

namespace {

// A log that cannot be written loses the entry, never the process.
void Append(const std::string& file, const std::string& text) {
    try {
        AppendToFile(file, text);
    } catch (const FileError&) {
    }
}

}  // namespace

void ErrorLog::LogError(std::string_view source, long number, std::string_view description) {
    // Every failure is counted, even the silent ones after the first report.
    ++failures_;
    if (errorReported_) return;
    errorReported_ = true;
    const std::string report =
        std::string(source) + "\r\nError Number " + std::to_string(number) + ": " + std::string(description);
    // The box is shown before the folder is asked for, so the user sees the failure even when it
    // cannot be logged.
    ui_.ShowMessage(ui::MessageBox{"Source: " + report, ui::Buttons::OK, ui::Icon::None, "ERROR", 1});
    std::string folder;
    try {
        folder = logFolder_();
    } catch (...) {
        return;  // no folder to log into: the entry is dropped
    }
    const DateTime now = clock_();
    // The entry ends with "\r\n", matching the break inside the report itself.
    Append(LogFileIn(folder), FormatDate(now, "dd/MM/yyyy") + " " + FormatDate(now, "HH:mm:ss") +
                                  " | Source: " + report + "\r\n");
}

std::pair<long, std::string> ErrorLog::Describe(std::exception_ptr failure) {
    try {
        // Rethrowing lets the catch clauses pick by type, and the first matching clause wins.
        // Failure keeps its own number. bad_alloc and out_of_range map to fixed failures. Any
        // other std::exception reports its what() under kInvalidProcedureCall.
        std::rethrow_exception(failure);
    } catch (const Failure& f) {
        return {f.Number(), f.Description()};
    } catch (const std::bad_alloc&) {
        const Failure f = failure::OutOfMemory();
        return {f.Number(), f.Description()};
    } catch (const std::out_of_range& e) {
        const Failure f = failure::SubscriptOutOfRange();
        return {f.Number(), f.Description()};
    } catch (const std::exception& e) {
        return {failure::kInvalidProcedureCall, e.what()};
    } catch (...) {
        const Failure f = failure::InvalidProcedureCall();
        return {f.Number(), f.Description()};
    }
}

void ErrorLog::Report(std::string_view source, std::exception_ptr failure) {
    // Counted here because LogError is skipped; otherwise LogError counts it, so each failure is
    // counted once.
    if (errorReported_) {
        ++failures_;
        return;
    }
    const auto [number, description] = Describe(failure);
    LogError(source, number, description);
}

}  // namespace doz::log
