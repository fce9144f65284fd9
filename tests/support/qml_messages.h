#pragma once
// Received messages as insurers send them, for the loading tests.
#include <string>

namespace doz::test {

// A message of the given type for job `quoteNo` (none when empty) of the trading
// insurer R77, dated 10/12/2026, with `body` after its header.
std::string InsurerMessage(const std::string& type, const std::string& quoteNo, const std::string& messageNo,
                           const std::string& body = "", const std::string& repairer = "R77",
                           const std::string& claim = "CMI-2026-448812");

// What a request for quote varies; the rest is fixed.
struct RequestFields {
    std::string name = "Mr John Smith";
    std::string rego = "ABC123";
    std::string claim = "CLM-2026-1";
    std::string requestType = "<Assessed/>";
    std::string buildDate = "201606";
    std::string basicExcess = "600";
    std::string sumInsured = "25000";
    std::string incident = "Rear-ended at the lights; driver's door won't open";
};
std::string RequestForQuote(const RequestFields& r = {});

// The text as XML character data.
std::string XmlText(const std::string& text);

}  // namespace doz::test
