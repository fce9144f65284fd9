/*
 * Writes the opening that every outgoing message shares into the session's message file.
 * WriteVersion writes the source and destination organisations and a time stamp from the host
 * clock, and follows the Version block with the MessageNo line. WriteHeader opens Header and
 * writes the repairer and job identifiers but leaves the block open. Each message's own writer
 * then adds its header fields and closes it.
 */
#include "qml_out/envelope.h"

#include "core/picture.h"
#include "qml_out/job_values.h"
#include "xml/qml_text.h"

namespace doz::qml_out {

using xml::XMLEscape;
using xml::CutEscaped;

// HH is the 24-hour hour, so 2:05 in the afternoon is written as "14:05".
std::string GetTimeStamp(const DateTime& now) { return FormatDate(now, "yyyyMMdd HH:mm"); }

void WriteVersion(Session& s) {
    xml::QmlFile& f = s.writer.XMLFileNo;
    const CallState& c = s.call;
    f.OpenElement(0, "Version");
    f.Line(1, s.DTDVersionLine);
    f.OpenElement(1, "Source");
    f.Value(2, "ABN", XMLEscape(c.RepairerABN));
    // The repairer's name is escaped first and then cut to 45, here and in the Header. The
    // insurer's name is escaped but never cut.
    f.Value(2, "OrgName", CutEscaped(XMLEscape(c.RepairerName), 45));
    f.Line(2, "<AppVersion>VB2.0</AppVersion>");
    f.Line(2, "<AppName>Quovalto</AppName>");
    f.CloseElement(1, "Source");
    f.OpenElement(1, "Destination");
    f.Value(2, "ABN", XMLEscape(c.InsurerABN));
    f.Value(2, "OrgName", XMLEscape(c.InsurerName));
    f.CloseElement(1, "Destination");
    f.Value(1, "TimeStamp", GetTimeStamp(s.module.Host().clock()));
    f.CloseElement(0, "Version");
    // MessageNo is held as text such as "042". Val reads it as 42, so this line carries "42"
    // without the leading zeros that the file names keep.
    f.Value(0, "MessageNo", std::to_string(static_cast<long long>(Val(s.writer.MessageNo))));
}

void WriteHeader(Session& s) {
    xml::QmlFile& f = s.writer.XMLFileNo;
    const EcomData& d = s.ecomData;
    f.OpenElement(0, "Header");
    f.Value(1, "RepairerABN", XMLEscape(s.call.RepairerABN));
    f.Value(1, "RepairerID", XMLEscape(s.call.RepairerID));
    f.Value(1, "RepairerName", CutEscaped(XMLEscape(s.call.RepairerName), 45));
    f.Value(1, "RegistrationNo", XMLEscape(d.Rego));
    f.Value(1, "InsuranceClaimNo", XMLEscape(d.ClaimNo));
    f.Value(1, "ReinstatementNo", XMLEscape(d.ReinstatementNo));
    f.Value(1, "QuoteNo", XMLEscape(d.QuoteNo));
}

}  // namespace doz::qml_out
