#pragma once
// The constant tables built at every call of the module: the message types the
// module knows, with the browser's display texts, and the document-type lines of
// the messages it writes.
// None of these fail.
#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace doz {

struct MsgTypeRow {
    std::string element;  // the QML document element
    std::string display;  // the browser's text, trailing blanks included
};

// The display text of a message whose type is not known (yet).
inline constexpr const char* kUnknownMessageType = "Message Type Unknown";

// Rows in their fixed order, which is also the order of the search.
std::vector<MsgTypeRow> BuildMsgTypes();

// The outgoing message types.
enum class OutgoingType { Quote, TaxInvoice, ReActivateInvoice, AdjustmentNote, Declined, TotalLoss };
inline constexpr std::array<OutgoingType, 6> kOutgoingTypes = {
    OutgoingType::Quote,          OutgoingType::TaxInvoice, OutgoingType::ReActivateInvoice,
    OutgoingType::AdjustmentNote, OutgoingType::Declined,   OutgoingType::TotalLoss};

inline constexpr std::string_view kDtdVersion = "2.03";

// "QML_Quote", "QML_TaxInvoice", ...
std::string_view DocumentElement(OutgoingType type);
// <!DOCTYPE QML_Quote SYSTEM "../DTD/QML_Quote_2.03.dtd">
std::string DocTypeLine(OutgoingType type);
// <DTDVersion Value = "2.03"/>
std::string DTDVersionLine();

// Fills the document-type lines of every outgoing type and the version line.
void BuildDocTypes(std::map<OutgoingType, std::string>& docTypeLines, std::string& dtdVersionLine);

}  // namespace doz
