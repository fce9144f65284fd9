/*
 * Checks a quote's items and its car, gathers the car and model values, and writes the quote
 * message. ValidCar loads s.car through GetCarData, and FormatMakeModel fills s.model. CreateQuote
 * writes the blocks in a fixed order from the envelope to the attachments, then closes the file.
 * The writers print the EcomData values from GetEcomData, so that must run first. WriteQuoteDate
 * closes the Header block that WriteHeader opened.
 */
#include "qml_out/quote.h"

#include <unordered_set>

#include "core/text.h"
#include "qml_out/envelope.h"
#include "qml_out/quote_items.h"
#include "xml/qml_text.h"

namespace doz::qml_out {

using xml::CutEscaped;
using xml::XMLEscape;

namespace {

// The paint groups that are accepted, in the comma-separated form that InList searches.
constexpr std::string_view kPaintGroups = "M1,M2,M3,S1,S2";

// The host's substring test: a code passes when it occurs anywhere in the list.
bool InList(const Value& code, std::string_view list) {
    // Both sides are uppercased, so "m1" passes like "M1". "M4" fails, but "M" passes because it
    // occurs inside "M1".
    return ToUpper(list).find(ToUpper(code.AsText())) != std::string::npos;
}

// Present treats null or empty text as absent; PresentNumber treats null or zero as absent.
bool Present(const Value& v) { return !v.IsNull() && !v.AsText().empty(); }
bool PresentNumber(const Value& v) { return !v.IsNull() && v.AsDouble() != 0; }

void Stop(Session& s, const std::string& text) {
    s.ui.ShowMessage({text, ui::Buttons::OK, ui::Icon::Critical, "Error", 1});
}

}  // namespace

bool ValidQuote2(Session& s) {
    bool result = false;
    s.Trap("orbEcom.modQuote.ValidQuote2", [&] {
        db::Recordset& q2 = *s.job.rsQuote2;
        // A quote with no items is told and the check returns false.
        if (q2.RecordCount() == 0) {
            s.ui.Tell("There are no items on this quote");
            return;
        }
        const std::unordered_set<long long> replaced = ReplacedItems(q2);
        for (q2.MoveFirst(); !q2.Eof(); q2.MoveNext()) {
            // Only rows in the OPG category that are live are checked: seq_no not 0, not deleted
            // and not replaced. The first bad paint group stops the check with a message.
            if (q2["seq_no"].AsInteger() == 0 || q2["category"].AsText() != "OPG" || q2["delitem"].AsBool()) continue;
            if (replaced.count(q2["itemid"].AsInteger())) continue;
            if (!InList(q2["opg"], kPaintGroups)) {
                Stop(s, "Invalid OPG Paint Group");
                return;
            }
        }
        result = true;
    });
    return result;
}

bool ValidCar(Session& s) {
    bool result = false;
    s.Trap("orbEcom.modQuote.ValidCar", [&] {
        const Value& rego = s.ecomData.Rego;
        // Each failed check shows its message and returns from the lambda with result still false;
        // Stop returns void, so `return Stop(...)` is allowed.
        if (rego.IsNull()) return Stop(s, "Please complete Car Registration details");
        auto rsCar = s.DBGetRS("select * from car where rego = ?", {rego}, db::CursorType::Static,
                                           db::LockType::ReadOnly, true);
        // A null record set returns false without a message of its own.
        if (!rsCar) return;
        if (rsCar->RecordCount() == 0) return Stop(s, "This car is not in the Master Files");
        // The model and body style must each hold a value; their text is only used later by
        // FormatMakeModel.
        if (!s.call.CarModel) return Stop(s, "No Model ID specified for this car");
        if (!s.call.CarBodyStyle) return Stop(s, "There is no Detailed Body Style specified for this car");
        const Value& paintGroup = (*rsCar)["paint_gp"];
        if (paintGroup.IsNull()) return Stop(s, "There is no Paint Group specified for this car");
        if (!InList(paintGroup, kPaintGroups)) return Stop(s, "Invalid Paint Group selected for this car");
        // A make that contains "UNIVERSAL" anywhere, in any case, is refused.
        if (ToUpper(s.call.CarMake).find("UNIVERSAL") != std::string::npos)
            return Stop(s, "Please Select a Make and Model for this car");
        // The car values are loaded only after every check has passed.
        GetCarData(s, *rsCar);
        result = true;
    });
    return result;
}

void GetCarData(Session& s, db::Recordset& rsCar) {
    s.Trap("orbEcom.modQuote.GetCarData", [&] {
        CarData& c = s.car;
        const Value& year = rsCar["Year"];
        if (year.IsNull()) {
            c.BuildDate.clear();
        } else {
            const std::string y = year.AsText();
            // The last four characters of the year text come first, then its first two: "072015"
            // becomes "201507".
            c.BuildDate = (y.size() >= 4 ? y.substr(y.size() - 4) : y) + y.substr(0, 2);
        }
        c.PaintGroupLine = xml::AttributeLine("ManufacturerPaintGroup", XMLEscape(rsCar["paint_gp"]));
        c.EngineNo = rsCar["engine"];
        c.VIN = rsCar["vin"];
        c.EngineSize = rsCar["eng_size"];
        // Any text not recognised, empty included, becomes "Automatic", so WriteVehicle always has
        // a Transmission to write.
        const std::string x = rsCar["xmission"].AsText();
        // The letters ignore case as the names do: "m" is a manual gearbox.
        c.Transmission = EqualsIgnoreCase(x, "A") || EqualsIgnoreCase(x, "Automatic") ? "Automatic"
                         : EqualsIgnoreCase(x, "M") || EqualsIgnoreCase(x, "Manual")  ? "Manual"
                                                                                       : "Automatic";
        c.NoOfCylinders = rsCar["cylinders"];
        c.Colour = rsCar["colour"];
        c.ManufacturerTrimCode = rsCar["trim_code"];
        c.PaintCode = rsCar["paint_code"];
        c.OptionCode = rsCar["opt_code"];
    });
}

void FormatMakeModel(Session& s) {
    s.Trap("orbEcom.modQuote.FormatMakeModel", [&] {
        ModelValues& m = s.model;
        const std::string make(Trim(s.call.CarMake));
        // Only an exact "HOLDEN RODEO" after trimming, in this case, is treated specially. Its
        // make is written as "HOLDEN" and the model name is prefixed with "RODEO".
        const bool rodeo = make == "HOLDEN RODEO";
        m.ModelMake = rodeo ? "HOLDEN" : XMLEscape(make);
        const std::string model = XMLEscape(Trim(s.call.CarModel.value_or("")));
        std::string name, series;
        if (rodeo) {
            // "TF R9 LT" gives the name "RODEO TF" and the series "R9 LT", read from position 3. A
            // model of three characters or fewer has no series.
            if (model.rfind("TF", 0) == 0) {
                name = "RODEO TF";
                series = model.size() > 3 ? std::string(Trim(std::string_view(model).substr(3))) : "";
            } else {
                name = "RODEO " + model;
            }
        } else if (model.rfind("1 ", 0) == 0) {
            name = "1 TON";
            series = model.size() > 6 ? std::string(Trim(std::string_view(model).substr(6))) : "";
        } else if (const auto blank = model.find(' '); blank != std::string::npos) {
            name = model.substr(0, blank);
            series = std::string(Trim(std::string_view(model).substr(blank + 1)));
        } else {
            name = model;
        }
        std::string body(Trim(s.call.CarBodyStyle.value_or("")));
        // Truck and Bus are written as Commercial, and MiniBus as Van; any other body style passes
        // through unchanged.
        if (body == "Truck" || body == "Bus") body = "Commercial";
        else if (body == "MiniBus") body = "Van";
        m.BodyStyleLine = xml::AttributeLine("BodyStyle", XMLEscape(body));
        // The name and the series are each cut to 20.
        m.ModelID = CutEscaped(name, 20);
        m.ModelSeries = CutEscaped(series, 20);
    });
}

std::string VehicleLocationLine(const std::string& location) {
    // "C" means Customer; anything else, empty included, means Repairer.
    return xml::AttributeLine("VehicleLocation", location == "C" ? "Customer" : "Repairer");
}

void CreateQuote(Session& s, const std::string& reason) {
    s.Trap("orbEcom.modQuote.CreateQuote", [&] {
        xml::QmlFile& f = s.writer.XMLFileNo;
        f.Line(0, s.DocTypeLines.at(OutgoingType::Quote));
        f.OpenElement(0, "QML_Quote");
        WriteVersion(s);
        WriteHeader(s);
        WriteQuoteDate(s);
        WriteQuoteStatus(s);
        // The inspection request is written only when a reason is given.
        if (!reason.empty()) WriteInspect(s, reason);
        WriteQuoteDetails(s);
        WriteQuoteType(s);
        WriteVehicle(s);
        WriteModel(s);
        WriteHourlyRates(s);
        WriteItems(s);
        WriteTotals(s);
        if (s.writer.ImageCount > 0) WriteAttachments(s);
        f.CloseElement(0, "QML_Quote");
        // The quote closes its own file, as the total loss does; the decline and invoice senders
        // close theirs after writing.
        f.CloseFile();
    });
}

void WriteQuoteDate(Session& s) {
    s.Trap("orbEcom.modQuote.WriteQuoteDate", [&] {
        s.writer.XMLFileNo.Value(1, "QuoteDate", s.ecomData.QuoteDate);
        // QuoteDate is the last element of the Header block, so the block is closed here.
        s.writer.XMLFileNo.CloseElement(0, "Header");
    });
}

void WriteQuoteStatus(Session& s) {
    s.Trap("orbEcom.modQuote.WriteQuoteStatus", [&] {
        xml::QmlFile& f = s.writer.XMLFileNo;
        f.OpenElement(0, "QuoteStatus");
        f.Flag(1, "Quoted");
        f.CloseElement(0, "QuoteStatus");
    });
}

void WriteInspect(Session& s, const std::string& reason) {
    s.Trap("orbEcom.modQuote.WriteInspect", [&] {
        s.writer.XMLFileNo.Attribute(0, "InspectionRequested", XMLEscape(reason), "InspectionReason");
    });
}

void WriteQuoteDetails(Session& s) {
    s.Trap("orbEcom.modQuote.WriteQuoteDetails", [&] {
        xml::QmlFile& f = s.writer.XMLFileNo;
        const EcomData& d = s.ecomData;
        f.OpenElement(0, "QuoteDetails");
        f.Value(1, "EstimatedStartDate", d.StartDate);
        f.Value(1, "EstimatedEndDate", d.EndDate);
        f.Value(1, "ExcessToCollect", d.Excess);
        f.Value(1, "OwnersContributionToCollect", d.Contribution);
        if (Present(d.OpenText)) f.Value(1, "OpenText", XMLEscape(d.OpenText));
        if (Present(d.QuoterName)) f.Value(1, "QuoterName", XMLEscape(d.QuoterName));
        f.CloseElement(0, "QuoteDetails");
    });
}

void WriteQuoteType(Session& s) {
    s.Trap("orbEcom.modQuote.WriteQuoteType", [&] {
        xml::QmlFile& f = s.writer.XMLFileNo;
        const std::string& t = s.ecomData.QuoteType;
        f.OpenElement(0, "QuoteType");
        // Any other quote type leaves the QuoteType element empty.
        if (t == "A") f.Flag(1, "Assessed");
        else if (t == "P") f.Flag(1, "Partnered");
        else if (t == "C") f.Flag(1, "ComparisonOnly");
        f.CloseElement(0, "QuoteType");
    });
}

void WriteVehicle(Session& s) {
    s.Trap("orbEcom.modQuote.WriteVehicle", [&] {
        xml::QmlFile& f = s.writer.XMLFileNo;
        const CarData& c = s.car;
        auto text = [&](std::string_view name, const Value& v) {
            // Text fields are left out when they are null or empty. Number fields are left out
            // when they are null or zero and are written as their raw text, unescaped.
            if (Present(v)) f.Value(1, name, XMLEscape(v));
        };
        auto number = [&](std::string_view name, const Value& v) {
            if (PresentNumber(v)) f.Value(1, name, v.AsText());
        };
        f.OpenElement(0, "Vehicle");
        text("EngineNo", c.EngineNo);
        text("VIN", c.VIN);
        if (!c.BuildDate.empty()) f.Value(1, "BuildDate", XMLEscape(c.BuildDate));
        // The Odometer block is written only for a non-zero reading, and its unit is always km.
        if (PresentNumber(s.ecomData.Odometer)) {
            f.OpenElement(1, "Odometer");
            f.Value(2, "OdometerReading", s.ecomData.Odometer.AsText());
            f.Line(2, "<OdometerUnitKm/>");
            f.CloseElement(1, "Odometer");
        }
        number("EngineSize", c.EngineSize);
        number("NoOfCylinders", c.NoOfCylinders);
        if (!c.Transmission.empty()) f.Attribute(1, "Transmission", c.Transmission);
        text("Colour", c.Colour);
        // The paint group line from GetCarData is written without any check.
        f.Line(1, c.PaintGroupLine);
        text("ManufacturerTrimCode", c.ManufacturerTrimCode);
        text("PaintCode", c.PaintCode);
        text("OptionCode", c.OptionCode);
        // With no location prepared there is nothing to say about it.
        if (!s.VehicleLocationLine.empty()) f.Line(1, s.VehicleLocationLine);
        f.CloseElement(0, "Vehicle");
    });
}

void WriteModel(Session& s) {
    s.Trap("orbEcom.modQuote.WriteModel", [&] {
        // WriteModel works out the model values again itself, so it does not rely on an earlier
        // call to FormatMakeModel.
        FormatMakeModel(s);
        xml::QmlFile& f = s.writer.XMLFileNo;
        const ModelValues& m = s.model;
        f.OpenElement(0, "Model");
        f.Value(1, "Make", m.ModelMake);
        f.Value(1, "ModelID", m.ModelID);
        if (!m.ModelSeries.empty()) f.Value(1, "Series", m.ModelSeries);
        f.Line(1, m.BodyStyleLine);
        f.CloseElement(0, "Model");
    });
}

void WriteHourlyRates(Session& s) {
    s.Trap("orbEcom.modQuote.WriteHourlyRates", [&] {
        xml::QmlFile& f = s.writer.XMLFileNo;
        const EcomData& d = s.ecomData;
        f.OpenElement(0, "HourlyRates");
        // The repair rate is RARate and the remove-and-replace rate is RRRate, in this order.
        f.Value(1, "MechanicalHourlyRate", d.MechRate);
        f.Value(1, "PaintHourlyRate", d.PaintRate);
        f.Value(1, "RepairHourlyRate", d.RARate);
        f.Value(1, "RemoveReplaceHourlyRate", d.RRRate);
        f.CloseElement(0, "HourlyRates");
    });
}

void WriteAttachments(Session& s) {
    s.Trap("orbEcom.modQuote.WriteAttachments", [&] {
        xml::QmlFile& f = s.writer.XMLFileNo;
        f.OpenElement(0, "Attachments");
        // Only the count of images is written, not the images themselves.
        f.Value(1, "ImageCount", std::to_string(s.writer.ImageCount));
        f.CloseElement(0, "Attachments");
    });
}

}  // namespace doz::qml_out
