#pragma once
// What the insurer says to each message a shop sends it. A quote is authorised, as
// quoted or with the adjustments an assessor typically makes; an invoice is paid; the
// messages that need no word back get none.
// Failures: AnswerMessage throws Refusal when the message cannot be answered as it stands.
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/failure.h"
#include "xml/document.h"

namespace doz::insurer {

enum class Policy {
    AsQuoted,
    // One labour item's hours changed, one part deleted, one sundry added, the excess raised.
    Adjusted,
};

struct Answer {
    std::string fileName;  // bare, safe, ending in .xml
    std::string text;
    std::string what;  // one line for the operator
};

struct Reply {
    std::string type;  // the message's document element
    std::string repairer;
    std::string quoteNo;
    std::string claim;  // the message's own, or the one its job was quoted under
    std::vector<Answer> answers;
    std::string note;  // why there is no answer, when there is none
};

struct AnswerContext {
    Policy policy = Policy::Adjusted;
    std::string timeStamp;  // "yyyyMMdd HH:mm"
    std::string today;      // "yyyyMMdd"
    // The claim a job was quoted under, for the messages that do not carry it ("" if unknown).
    std::function<std::string(const std::string& repairer, const std::string& quoteNo)> claimOf;
};

// The answers to one validated message of a shop.
Reply AnswerMessage(const xml::Document& message, const AnswerContext& context);

// A text made safe as part of a file name: letters, digits and '-' kept, anything else '-'.
std::string SafeNamePart(const std::string& text);

}  // namespace doz::insurer
