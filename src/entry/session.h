#pragma once
// One call of the module: the values the host passed, the folders settled for
// them, and the state the procedures of the call share. Built anew at every call.
// Failures: none returned here; the procedures log theirs in errorLog (Trap, LogError).
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "entry/job_state.h"
#include "entry/message_types.h"
#include "entry/module.h"
#include "entry/windows.h"
#include "log/error_log.h"
#include "ui/ui.h"

namespace doz {

struct CallState {
    std::string CurrentQuoteNo;
    std::string RepairerID;
    std::string RepairerABN;  // blanks removed, at most 11 characters
    std::string RepairerName;
    std::string CarMake;
    std::optional<std::string> CarModel;  // the host may pass no value at all
    std::optional<std::string> CarBodyStyle;
    std::string InsurerABN;  // blanks removed, at most 11 characters
    std::string InsurerName;
    std::string EcomHome;
    std::string ImagesPath;
    std::string ZipPath;
};

// The nine values of a call, in the host's order.
struct EcomArguments {
    std::string quoteNo;
    std::string repairerId;
    std::string repairerAbn;
    std::string repairerName;
    std::string carMake;
    std::optional<std::string> carModel;
    std::optional<std::string> carBodyStyle;
    std::string insurerAbn;
    std::string insurerName;
};

class Session {
public:
    // Without windows of the host's, none is shown (Windows::None).
    Session(Module& module, ui::Ui& ui, Windows& windows = Windows::None());
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Module& module;
    ui::Ui& ui;
    Windows& windows;
    log::ErrorLog errorLog;
    CallState call;

    // Where the job database lives and whether that is this machine.
    std::string serverName;
    bool serverIsLocal = false;
    // The folder settings the call could not do without; it stopped before the menu.
    std::vector<std::string> missingSettings;

    std::vector<MsgTypeRow> MsgTypes;
    std::map<OutgoingType, std::string> DocTypeLines;
    std::string DTDVersionLine;

    // The open job and the message being written.
    JobRecordsets job;
    EcomData ecomData;
    CarData car;
    ModelValues model;
    WriterState writer;
    CurrentMessage message;
    // The insurer's changes to a quote's items, printed as the adjustment report.
    std::optional<db::Recordset> rsAdjustReport;
    // The vehicle-location attribute line the send menu prepares before a quote.
    std::string VehicleLocationLine;

    // Shorthands the procedures use everywhere.
    bool ErrorReported() const { return errorLog.ErrorReported(); }
    void LogError(std::string_view source, long number, std::string_view description) {
        errorLog.LogError(source, number, description);
    }
    // A client-side record set, or none after telling the user that the database
    // cannot be opened.
    std::optional<db::Recordset> DBGetRS(const std::string& sql, const db::Params& params = {},
                                         db::CursorType cursor = db::CursorType::Keyset,
                                         db::LockType lock = db::LockType::BatchOptimistic, bool disconnect = false,
                                         bool reconnect = false);
    // The same for work that cannot go on without the rows: a database that cannot be
    // opened is a failure (after DBGetRS's message box), for the caller's trap.
    db::Recordset RequireRS(const std::string& sql, const db::Params& params = {});

    // A message file parsed and validated against the home's DTDs, within the limits
    // the settings give a received message.
    xml::LoadResult LoadQmlFile(const std::string& path, std::string* sha256 = nullptr);

    template <class Body>
    bool Trap(std::string_view source, Body&& body) {
        return errorLog.Trap(source, std::forward<Body>(body));
    }
};

}  // namespace doz
