#pragma once
// The messages an insurer sends a shop, as its loaders read them: the document type line
// naming the DTD, the envelope, the header of the job, then the body.
// Failures: none; these only put text together.
#include <string>

namespace doz::insurer {

// "yyyyMMdd HH:mm", the form of an envelope's TimeStamp.
inline constexpr const char* kFixedTimeStamp = "20261210 09:30";

// A message of the given type for job `quoteNo` (none when empty), with `body` after its
// header. The values go in as they are: markup, already escaped.
std::string InsurerMessage(const std::string& type, const std::string& quoteNo, const std::string& messageNo,
                           const std::string& body, const std::string& repairer, const std::string& claim,
                           const std::string& timeStamp = kFixedTimeStamp);

// What a request for quote varies; the rest is fixed.
struct RequestFields {
    std::string repairer = "R77";
    std::string name = "Mr John Smith";
    std::string rego = "ABC123";
    std::string claim = "CLM-2026-1";
    std::string requestType = "<Assessed/>";
    std::string buildDate = "201606";
    std::string basicExcess = "600";
    std::string sumInsured = "25000";
    std::string incident = "Rear-ended at the lights; driver's door won't open";
    std::string requestDate = "20261209";
    std::string quoteBy = "20261215";
    std::string timeStamp = kFixedTimeStamp;
};
// A request for quote for a new claim; it has no job yet, so its message number is 0.
std::string RequestForQuote(const RequestFields& r = {});

// The text as XML character data.
std::string XmlText(const std::string& text);

// `text` between the open and close tags of `name`; nothing at all when it is empty.
std::string Tag(const std::string& name, const std::string& text);

}  // namespace doz::insurer
