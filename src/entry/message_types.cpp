/*
 * Builds the module's fixed message tables: the received types with the browser's display texts,
 * and, for each outgoing type, its document element, its DOCTYPE line and the shared DTDVersion
 * line. BuildDocTypes fills the caller's map and string from the same helpers, so both always use
 * one DTD version.
 */
#include "entry/message_types.h"

namespace doz {

std::vector<MsgTypeRow> BuildMsgTypes() {
    // The display texts pad the browser's column; their trailing blanks are part of them.
    return {
        {"QML_RequestForQuote", "Request For Quote   "},
        {"QML_Quote", "Quote Authorisation "},
        {"QML_PaymentAuthorised", "Payment Authorised  "},
        {"QML_Error", "Error Message           "},
        {"QML_PaymentDeclined", "Payment Declined    "},
        {"QML_AuthorityWithdrawn", "Authority Withdrawn "},
        {"QML_TotalLoss", "Total Loss                  "},
        {"QML_JobCancelled", "Job Cancelled         "},
        {"QML_TaxInvoice", "Tax Invoice               "},
        {"QML_ReActivateInvoice", "Re-Activate Invoice"},
        {"QML_AdjustmentNote", "Adjustment Note    "},
        {"QML_Declined", "Decline Repair     "},
    };
}

std::string_view DocumentElement(OutgoingType type) {
    switch (type) {
        case OutgoingType::Quote: return "QML_Quote";
        case OutgoingType::TaxInvoice: return "QML_TaxInvoice";
        case OutgoingType::ReActivateInvoice: return "QML_ReActivateInvoice";
        case OutgoingType::AdjustmentNote: return "QML_AdjustmentNote";
        case OutgoingType::Declined: return "QML_Declined";
        case OutgoingType::TotalLoss: return "QML_TotalLoss";
    }
    // Reached only for a value outside the six named enumerators, which falls back to the quote
    // element.
    return "QML_Quote";
}

std::string DocTypeLine(OutgoingType type) {
    const std::string element(DocumentElement(type));
    // The DTD file name is the element, an underscore and kDtdVersion, so changing kDtdVersion
    // changes every DOCTYPE line and the version line together.
    return "<!DOCTYPE " + element + " SYSTEM \"../DTD/" + element + "_" + std::string(kDtdVersion) + ".dtd\">";
}

std::string DTDVersionLine() { return "<DTDVersion Value = \"" + std::string(kDtdVersion) + "\"/>"; }

}  // namespace doz

namespace doz {

void BuildDocTypes(std::map<OutgoingType, std::string>& docTypeLines, std::string& dtdVersionLine) {
    // Cleared first, so a map that is filled again holds only the outgoing types.
    docTypeLines.clear();
    for (OutgoingType t : kOutgoingTypes) docTypeLines[t] = DocTypeLine(t);
    dtdVersionLine = DTDVersionLine();
}

}  // namespace doz
