#pragma once
// Unexpected failures are shown once per call of the module and appended to
// "logerror.log"; every later failure of the same call ends its procedure quietly.
// Trap returns false after a failure and lets only a ScriptError or a Refusal through;
// a log that cannot be written loses its entry.
#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/failure.h"

#include "ui/ui.h"

namespace doz::log {

class ErrorLog {
public:
    // logFolder gives the folder of the log (the DefaultPath setting) when an entry is written.
    ErrorLog(ui::Ui& ui, std::function<std::string()> logFolder, Clock clock);

    bool ErrorReported() const { return errorReported_; }
    // Every failure trapped so far, shown or not: a caller can tell that a step failed
    // even after the first report of the call has made later ones silent.
    int Failures() const { return failures_; }
    // A new call of the module starts with nothing reported.
    void Reset() { errorReported_ = false; }

    void LogError(std::string_view source, long number, std::string_view description);

    // Runs body; a failure inside it is reported under source (unless one was already
    // reported in this call) and ends the body. True when the body ran to its end.
    template <class Body>
    bool Trap(std::string_view source, Body&& body) {
        try {
            body();
            return true;
        } catch (const ui::ScriptError&) {
            throw;
        } catch (const Refusal&) {
            throw;
        } catch (...) {
            Report(source, std::current_exception());
            return false;
        }
    }

    // The number and description that a caught failure reports.
    static std::pair<long, std::string> Describe(std::exception_ptr failure);

private:
    void Report(std::string_view source, std::exception_ptr failure);

    ui::Ui& ui_;
    std::function<std::string()> logFolder_;
    Clock clock_;
    bool errorReported_ = false;
    int failures_ = 0;
};

// The file the log goes to: the folder text as it stands, then the file name.
std::string LogFileIn(std::string_view folder);

}  // namespace doz::log
