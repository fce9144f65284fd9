#pragma once
// Received messages as insurers send them, for the loading tests.
#include <string>

#include "insurer/messages.h"

namespace doz::test {

// A message of the given type for job `quoteNo` (none when empty) of the trading
// insurer R77, dated 10/12/2026, with `body` after its header.
std::string InsurerMessage(const std::string& type, const std::string& quoteNo, const std::string& messageNo,
                           const std::string& body = "", const std::string& repairer = "R77",
                           const std::string& claim = "CMI-2026-448812");

// The request for quote and the text escaping are the insurer peer's own.
using insurer::RequestFields;
using insurer::RequestForQuote;
using insurer::XmlText;

}  // namespace doz::test
