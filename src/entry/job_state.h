#pragma once
// What the procedures of one call share about the open job and the message being
// written: the job's record sets, its values formatted for a message, the vehicle
// and model values, and the writer's state.
// Plain values: nothing here fails.
#include <optional>
#include <memory>
#include <string>

#include "core/value.h"
#include "db/recordset.h"
#include "xml/document.h"
#include "xml/qml_file.h"

namespace doz {

namespace mailbox {
class Publication;
}

struct JobRecordsets {
    std::optional<db::Recordset> rsQuote1;
    std::optional<db::Recordset> rsQuote2;  // in seq_no order
    std::optional<db::Recordset> rsQuote3;  // subquote '0'
    std::optional<db::Recordset> rsInsurer;
    std::optional<db::Recordset> rsDebtor;
    std::optional<db::Recordset> rsDebtorApply;
};

// The job's values, already formatted for a message.
struct EcomData {
    Value Rego;  // as stored
    std::string ClaimNo;
    std::string StartDate;  // "0000" when there is none
    std::string EndDate;
    std::string QuoteNo;
    std::string QuoteDate;
    std::string ReinstatementNo;
    std::string Contribution;  // GST added
    std::string Excess;
    Value Odometer;
    std::string MechRate;
    std::string RRRate;
    std::string RARate;
    std::string PaintRate;
    Value OpenText;
    Value QuoterName;
    std::string QuoteType;
};

// The vehicle's values from its car row.
struct CarData {
    std::string BuildDate;
    std::string PaintGroupLine;
    Value EngineNo;
    Value VIN;
    Value EngineSize;
    std::string Transmission;
    Value NoOfCylinders;
    Value Colour;
    Value ManufacturerTrimCode;
    Value PaintCode;
    Value OptionCode;
};

// The make, model and body style as messages carry them (already escaped).
struct ModelValues {
    std::string ModelMake;
    std::string ModelID;
    std::string ModelSeries;
    std::string BodyStyleLine;
};

// The received message being listed or loaded.
struct CurrentMessage {
    std::string MsgType;
    std::string MsgTimeStamp;
    std::string MsgQuoteNo;
    std::string MsgMessageNo;
    xml::Document XmlDoc;
    // "select * from Insurer where ecom = 1", left open for the loaders.
    std::optional<db::Recordset> rsDozInsurer;
};

// The message being written.
struct WriterState {
    xml::QmlFile XMLFileNo;
    // The name the message goes by (the insurer's name for it in the zip).
    std::string XMLFileName;
    // Where its bytes are written: a hidden name until the send is recorded.
    std::string XMLWorkingPath;
    std::string ZipWorkingPath;
    // The job sent and its last message number as the send read it.
    std::string QuoteNo;
    std::string MessageNoRead;
    // The send's files and the commit that decides them; dropped unpublished, it takes them back.
    std::shared_ptr<mailbox::Publication> publication;
    std::string ZipFileName;
    std::string MessageNo;  // three digits
    int ImageCount = 0;
    // The full paths of the job images that go with this message, comma-separated.
    std::string ImageFiles;
    // quote1.sent_image with the file names of this send added, each followed by a comma.
    std::string SentImageList;
    double QuoteTotal = 0;
};

}  // namespace doz
