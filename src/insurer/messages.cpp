/*
 * Puts insurer messages together as text, with CRLF line ends. Every message starts with the
 * envelope Doctype writes, followed by a header and a body. InsurerMessage takes pieces that are
 * already escaped. RequestForQuote escapes its own free-text fields and fills everything else with
 * fixed values.
 */
#include "insurer/messages.h"

namespace doz::insurer {

namespace {

// The DTD is looked for one folder up, named by the type and version 2.03, e.g. QML_Quote gives
// ../DTD/QML_Quote_2.03.dtd. The root element opened here is closed by the caller.
std::string Doctype(const std::string& type, const std::string& timeStamp) {
    return "<!DOCTYPE " + type + " SYSTEM \"../DTD/" + type + "_2.03.dtd\">\r\n<" + type +
           ">\r\n<Version>\r\n\t<DTDVersion Value = \"2.03\"/>\r\n\t<TimeStamp>" + timeStamp +
           "</TimeStamp>\r\n</Version>\r\n";
}

}  // namespace

std::string Tag(const std::string& name, const std::string& text) {
    // Empty text drops the whole element, so an optional field is left out instead of written
    // empty.
    return text.empty() ? "" : "<" + name + ">" + text + "</" + name + ">";
}

std::string XmlText(const std::string& text) {
    std::string out;
    // Only &, < and > are replaced, enough for element text; quotes are kept as they are.
    for (char c : text) out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
    return out;
}

std::string InsurerMessage(const std::string& type, const std::string& quoteNo, const std::string& messageNo,
                           const std::string& body, const std::string& repairer, const std::string& claim,
                           const std::string& timeStamp) {
    // The QuoteNo line is left out for an empty quote number, while InsuranceClaimNo is always
    // written, even when empty.
    return Doctype(type, timeStamp) + "<MessageNo>" + messageNo + "</MessageNo>\r\n<Header>\r\n\t<RepairerID>" +
           repairer + "</RepairerID>\r\n\t<InsuranceClaimNo>" + claim + "</InsuranceClaimNo>\r\n" +
           (quoteNo.empty() ? "" : "\t<QuoteNo>" + quoteNo + "</QuoteNo>\r\n") +
           "</Header>\r\n" + body + "</" + type + ">\r\n";
}

std::string RequestForQuote(const RequestFields& r) {
    // The request type, dates and amounts go in without escaping, so requestType can hold markup
    // such as an empty flag element.
    return Doctype("QML_RequestForQuote", r.timeStamp) + "<MessageNo>0</MessageNo>\r\n<Header><RepairerID>" +
           XmlText(r.repairer) + "</RepairerID>" + Tag("InsuranceClaimNo", XmlText(r.claim)) +
           Tag("RegistrationNo", XmlText(r.rego)) + "<ReinstatementNo>1</ReinstatementNo></Header>\r\n" +
           Tag("RequestType", r.requestType) + Tag("RequestDate", r.requestDate) +
           Tag("EstimatedQuoteDate", r.quoteBy) + Tag("IncidentDescription", XmlText(r.incident)) +
           "<IncidentDateTime>20261207 16:45</IncidentDateTime><DamagedArea>Rear</DamagedArea>"
           "<DamagedArea>Left side</DamagedArea><VehicleTowed/><ContractText>Repair to pre-accident condition"
           "</ContractText>" + Tag("SumInsured", r.sumInsured) + Tag("BasicExcess", r.basicExcess) +
           "<ExcessToCOllect>500</ExcessToCOllect><OwnersContributionToCollect>110</OwnersContributionToCollect>" +
           Tag("Name", XmlText(r.name)) +
           "<HomePhone>02 9555 1234</HomePhone><BusinessPhone>02 9555 9999</BusinessPhone>"
           "<MobilePhone>0412 345 678</MobilePhone><Fax>02 9555 0000</Fax>\r\n<Vehicle><Make>MAZDA</Make>"
           "<Model>3 SP25</Model><BodyStyle Value=\"Sedan\"/>" + Tag("BuildDate", r.buildDate) +
           "<EngineNo>PY-123456</EngineNo><VIN>JM0BN123456789012</VIN></Vehicle>\r\n</QML_RequestForQuote>\r\n";
}

}  // namespace doz::insurer
