/*
 * Writes the two messages that turn a job down: a decline with its reason, and a total loss with
 * its images. SendDecline opens the message file, writes the decline and closes the file.
 * CreateTotalLoss writes into a file that is already open and closes it itself. Both reuse
 * WriteVersion and WriteHeader, and each closes the Header block that WriteHeader leaves open.
 */
#include "qml_out/decline.h"

#include "core/picture.h"
#include "qml_out/message_files.h"
#include "qml_out/envelope.h"
#include "qml_out/quote.h"
#include "xml/qml_text.h"

namespace doz::qml_out {

bool SendDecline(Session& s, const std::string& reason) {
    // When OpenXMLFile fails the user has already been told, so this only returns false and
    // nothing is written.
    if (!OpenXMLFile(s)) return false;
    CreateDeclined(s, reason);
    s.writer.XMLFileNo.CloseFile();
    return true;
}

void CreateDeclined(Session& s, const std::string& reason) {
    xml::QmlFile& f = s.writer.XMLFileNo;
    f.Line(0, s.DocTypeLines.at(OutgoingType::Declined));
    f.OpenElement(0, "QML_Declined");
    WriteVersion(s);
    WriteHeader(s);
    WriteDeclinedDate(s);
    WriteReason(s, reason);
    f.CloseElement(0, "QML_Declined");
}

// DeclinedDate belongs inside the Header block that WriteHeader left open, so this step must
// follow WriteHeader, and it closes that block.
void WriteDeclinedDate(Session& s) {
    xml::QmlFile& f = s.writer.XMLFileNo;
    f.Value(1, "DeclinedDate", FormatQMLDate(s.module.Host().clock()));
    f.CloseElement(0, "Header");
}

void WriteReason(Session& s, const std::string& reason) {
    s.writer.XMLFileNo.Value(0, "Reason", xml::XMLEscape(reason));
}

void CreateTotalLoss(Session& s) {
    s.Trap("orbEcom.modTotalLoss.CreateTotalLoss", [&] {
        xml::QmlFile& f = s.writer.XMLFileNo;
        f.Line(0, s.DocTypeLines.at(OutgoingType::TotalLoss));
        f.OpenElement(0, "QML_TotalLoss");
        WriteVersion(s);
        WriteHeader(s);
        f.CloseElement(0, "Header");
        // The Attachments block is written only when the writer counted at least one image.
        if (s.writer.ImageCount > 0) WriteAttachments(s);
        f.CloseElement(0, "QML_TotalLoss");
        f.CloseFile();
    });
}

}  // namespace doz::qml_out
