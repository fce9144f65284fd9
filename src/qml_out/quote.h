#pragma once
// The quote message: the checks of the job and its vehicle before it is written,
// and the writer of every block but the items and totals.
// Each reports its own failure through the session's trap; ValidQuote2 and ValidCar return false
// then, or after telling the user what is missing.
#include <string>

#include "entry/session.h"

namespace doz::qml_out {

bool ValidQuote2(Session& s);
bool ValidCar(Session& s);
void GetCarData(Session& s, db::Recordset& rsCar);
void FormatMakeModel(Session& s);
// Writes the whole document and closes the file. A reason makes it an inspection request.
void CreateQuote(Session& s, const std::string& inspectionReason);

void WriteQuoteDate(Session& s);
void WriteQuoteStatus(Session& s);
void WriteInspect(Session& s, const std::string& reason);
void WriteQuoteDetails(Session& s);
void WriteQuoteType(Session& s);
void WriteVehicle(Session& s);
void WriteModel(Session& s);
void WriteHourlyRates(Session& s);
void WriteAttachments(Session& s);

// The vehicle-location line the send menu prepares: "R" Repairer, "C" Customer.
std::string VehicleLocationLine(const std::string& location);

}  // namespace doz::qml_out
