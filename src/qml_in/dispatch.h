#pragma once
// A received message turned into work for the right loader: its header read for the
// browser's list, and the full load — identify, check the repairer, find the job,
// check the message number, hand it to its loader, and file it in the read folder.
// Failures: told to the user and logged by the session's trap; results say what became of the message.
#include <functional>
#include <map>
#include <string>

#include "core/value.h"
#include "entry/session.h"

namespace doz::qml_in {

// What a loader is given. Boxes and reports it wants shown wait in `afterwards` until
// the load's transaction has ended, so no window holds the job database locked; they
// are dropped when the load failed.
struct LoadContext {
    std::string fileName;
    std::string messageDate;  // dd/MM/yyyy, from the time stamp
    DateTime date;
    bool reprint = false;
    db::Recordset* job = nullptr;     // quote1, positioned on the job; null when there is none
    db::Recordset* items = nullptr;   // quote2
    db::Recordset* detail = nullptr;  // quote3, subquote '0'
    std::string newQuoteNo;           // a request for quote's new job
    std::string messageSha256;        // of the file's bytes: what its kept report is found by
    db::Connection* reportStore = nullptr;  // the job database, when it can keep a load's report
    // Why the loader refused the message, with false as its result; told once the
    // load's transaction has been rolled back, and the load ends Refused.
    std::string refusal;
    std::vector<std::function<void()>> afterwards;
};

// A loader returns whether the message counts as loaded.
using Loader = std::function<bool(Session&, LoadContext&)>;

struct Dispatch {
    Loader load;                // empty: nothing to call
    std::string statusLabel;    // "" for none
    bool loadedWhenReprint = false;
    bool loadedWithoutJob = false;  // counts as loaded, reprint or not, when it names no job
};

// The loaders by document element; those not built yet are simply absent.
std::map<std::string, Dispatch>& DispatchTable();

// Before every header read and every load.
void ResetMessageState(Session& s);

// Parses the file and fills the current message for the browser's list and the send
// checks; false when it could not be parsed or validated.
bool GetMessageDetails(Session& s, const std::string& path);

// What became of a load, for hosts that report it.
enum class LoadOutcome { Loaded, Refused, Failed, NotLoaded };

// Where a load was asked for.
enum class LoadMode {
    Alone = 1,        // one of a run, or without the browser
    SelectedRow = 2,  // the browser's selected row, which goes once the message is filed or gone
};

// Loads `fileName` from `folder` (ending in its separator) into the job database and
// files it in read/. For a SelectedRow load, removeSelectedRow is called at the end
// when the row is to go, as the browser's list expects.
LoadOutcome LoadMessage(Session& s, const std::string& folder, const std::string& fileName, LoadMode mode,
                        const std::function<void()>& removeSelectedRow = {});

// Shows again the report of a message already loaded (in read/); the job is not
// changed and nothing is filed.
LoadOutcome ReprintMessage(Session& s, const std::string& folder, const std::string& fileName);

// The name of the trading insurer the message was checked against ("" before that).
Value DozInsurerName(const Session& s);

bool MessageOk(Session& s, const std::string& messageNo, const std::string& quoteNo, db::Recordset* job,
               bool reprint);
void RewindLastSend(Session& s);

// The display form of a time stamp: dd/MM/yyyy, four blanks, its last five characters.
std::string TimeStampDisplay(const std::string& timeStamp);
// dd/MM/yyyy from a text that begins with year, month and day (a time stamp, a
// payment date); pieces the text lacks stay empty, both "/" are kept.
std::string DayMonthYear(const std::string& text);

}  // namespace doz::qml_in
