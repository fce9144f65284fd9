#include "qml_in/quote_load.h"

#include <cmath>
#include <optional>

#include "core/failure.h"
#include "core/picture.h"
#include "core/round.h"
#include "core/text.h"
#include "qml_in/message_values.h"
#include "qml_in/totals.h"
#include "reports/print_preview.h"
#include "reports/stored_report.h"
#include "xml/document.h"

namespace doz::qml_in {

namespace {

constexpr double kUnchangedAmount = 9999.99;

bool Has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The text between the first two double quotes of a markup: its first attribute's value.
std::string FirstQuoted(const std::string& markup) {
    const auto open = markup.find('"');
    if (open == std::string::npos) return {};
    const auto close = markup.find('"', open + 1);
    return markup.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
}

// The insurer's decision, from the markup of QuoteStatus.
struct Decision {
    std::string authorised;
    std::string withheld;
    std::string cash;

    explicit Decision(const std::string& markup) {
        if (Has(markup, "Authorised")) {
            authorised = FirstQuoted(markup);
        } else if (Has(markup, "AuthorityWithheld")) {
            withheld = FirstQuoted(markup);
        }
        if (Has(markup, "CashSettlement")) cash = "Cash Settlement";
    }
    bool Any() const { return !authorised.empty() || !withheld.empty() || !cash.empty(); }
    std::string Authority() const {
        return !authorised.empty() ? authorised : !withheld.empty() ? withheld : "Cash Settlement";
    }
    const char* RemarkLabel() const {
        return !authorised.empty() ? " Authorisation:" : !withheld.empty() ? " Authority WithHeld:" : " Cash Settlement:";
    }
};

// What both the load and the reprint read from the message for the report.
struct Assessment {
    std::string quoteNo;
    double total = 0;
    std::string openText;
    std::string date;  // as given, or dd/MM/yyyy from the eight-digit form
    std::string name;  // at most 15 characters
    std::string phone, mobile, fax, email;
    double mechanicalRate = 0;
    std::string authority;

    Assessment(const xml::Document& doc, bool totalRequired) {
        quoteNo = doc.GetNodeText("QuoteNo");
        const std::string grandTotal = doc.GetNodeText("GrandTotalExGST");
        total = totalRequired ? MessageNumber(grandTotal) : MessageNumberOrZero(grandTotal);
        openText = doc.GetNodeText("OpenText");
        date = MessageDateText(doc.GetNodeText("AssessmentDate"));
        name = LeftChars(doc.GetNodeText("AssessorName"), 15);
        phone = doc.GetNodeText("AssessorPhone");
        mobile = doc.GetNodeText("AssessorMobile");
        fax = doc.GetNodeText("AssessorFax");
        email = doc.GetNodeText("AssessorEmail");
        mechanicalRate = MessageNumberOrZero(doc.GetNodeText("MechanicalHourlyRate"));
    }
};

// The insurer's header values that differ from the job; the markers mean unchanged.
struct HeaderChanges {
    double excess = kUnchangedAmount;
    double contri = kUnchangedAmount;
    std::string start, finish;
    double removeReplace = 0, repair = 0, paint = 0;
};

// Writes the header into every row of the report, adding a row when it has none.
void StampHeader(db::Recordset& report, const HeaderChanges& h, const Assessment& a) {
    if (report.RecordCount() == 0) {
        report.AddNew();
        report.Update();
    }
    for (report.MoveFirst(); !report.Eof(); report.MoveNext()) {
        report.Set("Excess", h.excess);
        report.Set("Contri", h.contri);
        report.Set("Start_date", h.start);
        report.Set("Fin_date", h.finish);
        report.Set("rr_rate", h.removeReplace);
        report.Set("ra_rate", h.repair);
        report.Set("pnt_rate", h.paint);
        report.Set("Authority", a.authority);
        report.Set("open_text", a.openText);
        report.Set("ass_date", a.date);
        report.Set("ass_name", a.name);
        report.Set("ass_ph", a.phone);
        report.Set("ass_fax", a.fax);
        report.Set("ass_mob", a.mobile);
        report.Set("ass_email", a.email);
        report.Set("total_in", a.total);
        report.Set("Qtnno", a.quoteNo);
    }
    report.MoveFirst();
}

void StampTotal(db::Recordset& report, double totalFq) {
    for (report.MoveFirst(); !report.Eof(); report.MoveNext()) report.Set("total_fq", totalFq);
    report.MoveFirst();
}

// A value the insurer left out, or sent blank, is one it did not change.
bool Given(const std::string& text) { return !Trim(text).empty(); }

std::optional<double> MessageRate(const xml::Document& doc, std::string_view element) {
    const std::string text = doc.GetNodeText(element);
    if (!Given(text)) return std::nullopt;
    return MessageNumber(text);
}

// An estimated repair date of the message: its text for the report and the date.
struct MessageDay {
    std::string text;
    DateTime date;
};

// Nothing when the message gives no date; `refusal` says why a date it gives is none.
std::optional<MessageDay> EstimatedDate(const xml::Document& doc, const std::string& element, std::string& refusal) {
    const std::string given = doc.GetNodeText(element);
    if (!Given(given)) return std::nullopt;
    MessageDay day{MessageDateText(given), {}};
    const auto date = ParseDate(Trim(day.text));
    if (!date) {
        if (refusal.empty())
            refusal = "Cannot load this message. " + element + " is not a valid date: " + std::string(Trim(given));
        return std::nullopt;
    }
    day.date = *date;
    return day;
}

// A job value the message replaces; a job without one has been changed too.
bool Differs(const Value& job, double value) { return job.IsNull() || job.AsDouble() != value; }
bool Differs(const Value& job, const DateTime& value) { return job.IsNull() || !(job.AsDateTime() == value); }

void ShowAdjustReport(Session& s, LoadContext& ctx, const std::string& quoteNo) {
    ctx.afterwards.push_back([&s, quoteNo] {
        if (s.rsAdjustReport) reports::ShowForm(s, kAdjustmentReport, quoteNo, &*s.rsAdjustReport);
    });
}

// ---- The items of a message ------------------------------------------------------

enum class Action { None, Added, Changed, Deleted };

// The flags of a QuoteItem: what the insurer did and whether it reports on the item.
struct ItemFlags {
    Action action = Action::None;
    bool reportOn = false;

    explicit ItemFlags(const std::vector<xml::Node>& children) {
        for (const xml::Node& child : children) {
            const std::string name = child.BaseName();
            if (name == "Added") action = Action::Added;
            else if (name == "Changed") action = Action::Changed;
            else if (name == "Deleted") action = Action::Deleted;
            else if (name == "ReportOn") reportOn = true;
        }
    }
};

const char* ActionCode(Action a) { return a == Action::Added ? "A" : a == Action::Changed ? "C" : "D"; }

bool IsBody(const std::string& name) {
    return name == "RemoveReplace" || name == "Mechanical" || name == "Repair" || name == "PaintLabour" ||
           name == "Part" || name == "Sundry" || name == "Miscellaneous";
}

[[noreturn]] void NoItemNo() {
    throw Failure(failure::kInvalidProcedureCall, "An adjusted item of the message has no ItemNo before its values");
}

// The report's kind of item for a body element: the element's own name but for remove
// and replace ("R&R") and paint ("Paint", or "OPG" for another paint group).
std::string ItemDescription(const std::string& body, bool otherPaintGroup = false) {
    if (body == "RemoveReplace") return "R&R";
    if (body == "PaintLabour") return otherPaintGroup ? "OPG" : "Paint";
    return body;
}

// The value a sundry or miscellaneous body carries: a sundry's value times its quantity;
// none for a miscellaneous body without a value.
std::optional<double> BodyValue(const xml::Node& body) {
    const bool sundry = body.BaseName() == "Sundry";
    std::optional<double> value;
    int quantity = 0;
    for (const xml::Node& child : body.Children()) {
        const std::string part = child.BaseName();
        if (part == (sundry ? "SundryValue" : "MiscellaneousValue")) value = MessageNumber(child.Text());
        else if (sundry && part == "Quantity") quantity = MessageInt16(child.Text());
    }
    if (sundry) return value.value_or(0) * quantity;
    return value;
}

// What a value's column is, for the value rule.
enum class Kind {
    Amount,    // hours, a price or a value: reported as 0 for a changed report-on item
    Rate,      // compared with the job's rate rounded
    Quantity,  // stored as a whole number
};

// Applies the items of one message to the job's items, one QuoteItem at a time.
class ItemAdjuster {
public:
    ItemAdjuster(Session& s, db::Recordset& items, const db::Recordset& job, const RateChanges& rates,
                 db::Recordset& report)
        : s_(s), items_(items), job_(job), rates_(rates), report_(report), numbers_(items) {
        qtnno_ = job["qtnno"].AsText();
    }

    // False when the item names a job item that is not there.
    bool Apply(const xml::Node& quoteItem) {
        const std::vector<xml::Node> children = quoteItem.Children();
        const ItemFlags flags(children);
        if (flags.action == Action::None) return true;
        action_ = flags.action;
        reportOn_ = flags.reportOn;
        const std::string markup = quoteItem.Markup();
        otherPaintGroup_ = Has(markup, "OtherPaintGroup");
        blend_ = Has(markup, "Blend") || Has(markup, "blend") || Has(markup, "BLEND");

        bool positioned = false;
        for (const xml::Node& child : children) {
            const std::string name = child.BaseName();
            if (name == "ItemNo") {
                if (!TakeItemNo(child.Text())) return false;
                positioned = true;
                continue;
            }
            if (!positioned && (IsBody(name) || name == "Code" || name == "Description" || name == "Comment"))
                NoItemNo();
            if (name == "RemoveReplace" || name == "Mechanical" || name == "Repair" || name == "PaintLabour") {
                Labour(child, name);
            } else if (name == "Part") {
                Part(child);
            } else if (name == "Sundry" || name == "Miscellaneous") {
                ValueItem(child);
            } else if (name == "Code") {
                if (!Adds()) report_.Set("Code", child.Text());
            } else if (name == "Description") {
                report_.Set("Script", child.Text());
                if (Stores()) items_.Set("script", child.Text());
            } else if (name == "Comment") {
                report_.Set("rcomment", child.Text());
            }
        }
        if (!positioned) NoItemNo();
        Finish();
        return true;
    }

private:
    bool Adds() const { return action_ == Action::Added; }
    bool Changes() const { return action_ == Action::Changed; }
    // Added and changed items take the insurer's values; a deleted one keeps its own.
    bool Stores() const { return action_ != Action::Deleted; }

    bool TakeItemNo(const std::string& text) {
        const int seqNo = MessageInt16(text);
        const long position = numbers_.PositionOf(seqNo);
        if (!Adds()) {
            if (position == 0) {
                s_.ui.ShowMessage({"Cannot load this adjustment. Sequence number " + text + " is missing on the quote",
                                   ui::Buttons::OK, ui::Icon::None, "", 1});
                return false;
            }
            MoveTo(position, seqNo);
        }
        report_.AddNew();
        report_.Set("Qtnno", qtnno_);
        report_.Set("Mesgno", s_.writer.MessageNo);
        report_.Set("Seq_no", seqNo);
        report_.Set("Action", ActionCode(action_));
        switch (action_) {
            case Action::Added: AddItem(seqNo, position); break;
            case Action::Changed: Reinstate(); break;
            default:
                items_.Set("delitem", true);
                items_.Set("tosend", "K");
                break;
        }
        return true;
    }

    void MoveTo(long position, std::int64_t seqNo) {
        items_.SetAbsolutePosition(position);
        if (items_["seq_no"].AsInteger() != seqNo) throw Failure(failure::kInvalidProcedureCall, "Item index out of step");
    }

    // The insurer's number is made free by moving an item that has it to a new number.
    void AddItem(int seqNo, long position) {
        if (position != 0) {
            MoveTo(position, seqNo);
            const std::int16_t free = numbers_.NextSeqNo();
            items_.Set("seq_no", free);
            Store();
            numbers_.Renumber(position, seqNo, free);
        }
        items_.AddNew();
        items_.Set("qtnno", qtnno_);
        items_.Set("subquote", "0");
        items_.Set("seq_no", seqNo);
        items_.Set("mesgno", s_.writer.MessageNo);
        items_.Set("Tag", "1");
        items_.Set("delitem", false);
        items_.Set("tosend", "");
        items_.Set("blend", false);
        numbers_.Renumber(items_.RecordCount(), std::nullopt, seqNo);
    }

    // A changed item that the insurer had deleted comes back, and so does the item
    // that a replacement row stood in for.
    void Reinstate() {
        const bool replaced = items_["tosend"].AsText() == "K";
        if (items_["delitem"].AsBool()) {
            items_.Set("delitem", false);
            items_.Set("tosend", "");
        }
        if (replaced) {
            items_.Set("tosend", "");
            ReinstateItem(s_, static_cast<std::int32_t>(items_["itemid"].AsInteger()));
        }
    }

    // The value rule: the report shows the insurer's value, and for a change the job's
    // value before it; the job takes the insurer's value.
    void Adjust(double value, const char* jobColumn, const char* newColumn, const char* oldColumn, Kind kind,
                bool store = true) {
        if (!Changes()) {
            report_.Set(newColumn, value);
        } else {
            const Value& before = items_[jobColumn];
            const double was = kind == Kind::Rate ? RoundTo(before.AsDouble(), 2) : before.AsDouble();
            if (before.IsNull() || was != value) {
                report_.Set(newColumn, value);
                report_.Set(oldColumn, before.IsNull() ? Value() : Value(was));
            }
            if (reportOn_ && kind == Kind::Amount) report_.Set(newColumn, 0.0);
        }
        if (Stores() && store)
            items_.Set(jobColumn, kind == Kind::Quantity ? Value(static_cast<std::int64_t>(std::nearbyint(value)))
                                                         : Value(value));
    }

    void Labour(const xml::Node& body, const std::string& name) {
        const bool paint = name == "PaintLabour";
        const char* hours = name == "Repair" ? "rahour" : paint ? "pthour" : "rrhour";
        if (Adds()) {
            if (name == "RemoveReplace") {
                NewItem("R&R", 7);
                items_.Set("partno", "");
                items_.Set("rr_rate2", job_["rr_rate"]);
            } else if (name == "Mechanical") {
                NewItem("R&R", 7);
                items_.Set("partno", "M");
                items_.Set("rr_rate2", rates_.mechanical);
                report_.Set("Hrate", rates_.mechanical);
            } else if (name == "Repair") {
                NewItem("RA", 7);
                items_.Set("rr_rate2", job_["ra_rate"]);
            } else {
                items_.Set("rr_rate2", job_["paint_rate"]);
            }
        }
        for (const xml::Node& child : body.Children()) {
            const std::string part = child.BaseName();
            if (part == "Hours") {
                Adjust(MessageNumber(child.Text()), hours, "Hours", "ohours", Kind::Amount);
            } else if (part == "HourlyRate") {
                if (paint) PaintRate(MessageNumber(child.Text()));
                else Adjust(MessageNumber(child.Text()), "rr_rate2", "Hrate", "ohrate", Kind::Rate);
            } else if (part == "OtherPaintGroup" && paint) {
                if (Stores()) items_.Set("opg", std::string(Trim(child.Attribute("Value"))));
            }
        }
        if (paint && Stores()) {
            if (otherPaintGroup_) {
                items_.Set("category", "OPG");
                items_.Set("allow_tick", 0);
                items_.Set("rr_rate2", 0.0);
                items_.Set("blend", false);
            } else {
                items_.Set("category", "PAINT");
                items_.Set("allow_tick", 7);
                items_.Set("opg_rate", 0.0);
                items_.Set("opg", "");
                items_.Set("blend", blend_);
            }
        }
        report_.Set("itemdesc", ItemDescription(name, otherPaintGroup_));
        if (!Changes()) return;
        // The job's new rate follows into items that were at its old rate.
        if (name == "RemoveReplace" && rates_.removeReplace &&
            RoundTo(items_["rr_rate2"].AsDouble(), 2) == rates_.old.removeReplace) {
            FollowJobRate("rr_rate", rates_.old.removeReplace);
        } else if (name == "Repair" && rates_.repair) {
            FollowJobRate("ra_rate", rates_.old.repair);
        } else if (paint && rates_.paint && items_["category"].AsText() == "PAINT") {
            FollowJobRate("paint_rate", rates_.old.paint);
        }
    }

    void FollowJobRate(const char* jobRate, double old) {
        items_.Set("rr_rate2", job_[jobRate]);
        report_.Set("Hrate", job_[jobRate]);
        report_.Set("ohrate", old);
    }

    // A paint rate that differs from the job's makes the item one of another paint group.
    void PaintRate(double rate) {
        if (Changes()) {
            const char* column = items_["category"].AsText() == "OPG" ? "opg_rate" : "rr_rate2";
            const Value& before = items_[column];
            const double was = RoundTo(before.AsDouble(), 2);
            if (before.IsNull() || was != rate) {
                report_.Set("Hrate", rate);
                report_.Set("ohrate", before.IsNull() ? Value() : Value(was));
                otherPaintGroup_ = rate != job_["paint_rate"].AsDouble();
            }
        } else {
            report_.Set("Hrate", rate);
        }
        if (Stores()) items_.Set(otherPaintGroup_ ? "opg_rate" : "rr_rate2", rate);
    }

    void Part(const xml::Node& body) {
        report_.Set("itemdesc", ItemDescription("Part"));
        if (!Adds()) report_.Set("Partno", items_["partno"]);
        const Value priceBefore = items_["rrhour"];
        const Value markBefore = items_["mark"];
        double factor = 1;
        for (const xml::Node& child : body.Children()) {
            const std::string part = child.BaseName();
            if (part == "PartValue") {
                Adjust(MessageNumber(child.Text()), "rrhour", "Partval", "opartval", Kind::Amount);
            } else if (part == "PartQuantity") {
                Adjust(MessageNumber(child.Text()), "partqty", "Partqty", "opartqty", Kind::Quantity);
                // The job's totals and the next quote count the part by qty.
                if (Stores()) items_.Set("qty", items_["partqty"]);
            } else if (part == "PartOrientation") {
                if (Stores()) items_.Set("side", LeftChars(std::string(Trim(child.Attribute("Value"))), 1));
            } else if (part == "PartSource") {
                factor = PartSource(child);
            }
        }
        if (!Stores()) return;
        if (Adds()) NewItem("PRT", 0);
        const bool onlyMarkChanged =
            Changes() && !items_["mark"].SameAs(markBefore) && items_["rrhour"].SameAs(priceBefore);
        if (!onlyMarkChanged) items_.Set("unitcost", RoundTo(items_["rrhour"].AsDouble() / factor, 2));
    }

    // The source's mark and part number; returns the mark-up factor of its percentage.
    double PartSource(const xml::Node& source) {
        const std::vector<xml::Node> children = source.Children();
        if (children.empty()) return 1;
        const xml::Node& kind = children.front();
        const std::string name = kind.BaseName();
        std::string mark = " ", partNo, percentage = "newpc";
        if (name == "Exchange" || name == "Used") {
            mark = name == "Exchange" ? "X" : "U";
            percentage = "secondpc";
        } else if (name == "AfterMarket") {
            mark = "A";
            percentage = "afterpc";
        } else {
            partNo = Trim(kind.Attribute("PartNumber"));
        }
        if (Stores()) {
            items_.Set("mark", mark);
            items_.Set("partno", partNo);
        }
        const double pc = job_[percentage].AsDouble();
        return pc == 0 ? 1 : 1 + pc / 100;
    }

    // Sundry and miscellaneous items: one value, held in unitcost.
    void ValueItem(const xml::Node& body) {
        const bool sundry = body.BaseName() == "Sundry";
        report_.Set("itemdesc", ItemDescription(body.BaseName()));
        const std::optional<double> value = BodyValue(body);
        if (Adds()) {
            NewItem("MIS", 0);
            if (sundry) items_.Set("partno", "S");
        }
        if (value) Adjust(*value, "unitcost", "miscval", "omiscval", Kind::Amount);
    }

    void NewItem(const char* category, int allowTick) {
        items_.Set("category", category);
        items_.Set("allow_tick", allowTick);
    }

    void Finish() {
        if (Adds()) {
            const std::string code = numbers_.NextItem(items_["category"].AsText());
            numbers_.UseItem(code);
            items_.Set("ItemNo", code);
            report_.Set("Code", code);
        }
        report_.Set("Report", reportOn_);
        if (Changes()) report_.Set("oReport", items_["report_on"].AsBool());
        if (Stores()) items_.Set("report_on", reportOn_);
        Store();
    }

    // Each item reaches the database before the next one is read.
    void Store() {
        items_.Update();
        items_.UpdateBatch();
    }

    Session& s_;
    db::Recordset& items_;
    const db::Recordset& job_;
    const RateChanges& rates_;
    db::Recordset& report_;
    ItemNumbers numbers_;
    std::string qtnno_;

    Action action_ = Action::None;
    bool reportOn_ = false;
    bool otherPaintGroup_ = false;
    bool blend_ = false;
};

}  // namespace

db::Recordset NewAdjustReport() {
    using T = FieldType;
    return db::Recordset({
        {"Qtnno", T::Text},      {"Mesgno", T::Text},    {"Seq_no", T::Integer},     {"Action", T::Text},
        {"Code", T::Text},       {"Script", T::Text},    {"Partval", T::Double},     {"Partqty", T::Double},
        {"Partno", T::Text},     {"Report", T::Boolean}, {"Side", T::Text},          {"Hours", T::Double},
        {"Hrate", T::Double},    {"opartval", T::Double}, {"opartqty", T::Integer},  {"ohours", T::Double},
        {"ohrate", T::Double},   {"itemdesc", T::Text},  {"miscval", T::Double},     {"omiscval", T::Double},
        {"pgroup", T::Text},     {"oReport", T::Boolean}, {"rcomment", T::Text},     {"Excess", T::Double},
        {"Contri", T::Double},   {"Start_date", T::Text}, {"Fin_date", T::Text},     {"rr_rate", T::Double},
        {"ra_rate", T::Double},  {"pnt_rate", T::Double}, {"qtn_type", T::Text},     {"open_text", T::Text},
        {"Authority", T::Text},  {"ass_date", T::Text},  {"ass_name", T::Text},      {"ass_ph", T::Text},
        {"ass_fax", T::Text},    {"ass_mob", T::Text},   {"ass_email", T::Text},     {"total_in", T::Double},
        {"total_fq", T::Double},
    });
}

bool LoadQuote(Session& s, LoadContext& ctx) {
    bool accepted = true;
    s.Trap("orbEcom.modLoadMsg.LoadQuote", [&] {
        if (!ctx.job || !ctx.items) throw Failure(failure::kInvalidProcedureCall, "The message names no job");
        db::Recordset& job = *ctx.job;
        const xml::Document& doc = s.message.XmlDoc;
        const JobRates old{RoundTo(job["rr_rate"].AsDouble(), 2), RoundTo(job["ra_rate"].AsDouble(), 2),
                           RoundTo(job["paint_rate"].AsDouble(), 2)};

        Assessment a(doc, true);
        const double excess = MessageNumberOrZero(doc.GetNodeText("ExcessToCollect"));
        // The message's contribution includes the tax; the job keeps it without.
        const double contri = RoundTo(MessageNumberOrZero(doc.GetNodeText("OwnersContributionToCollect")) / 1.1, 2);
        const std::string quoteType = QuoteTypeCode(doc.GetNodeXML("QuoteType"));
        RateChanges rates;
        rates.old = old;
        const std::optional<double> removeReplace = MessageRate(doc, "RemoveReplaceHourlyRate");
        const std::optional<double> repair = MessageRate(doc, "RepairHourlyRate");
        const std::optional<double> paint = MessageRate(doc, "PaintHourlyRate");
        rates.mechanical = a.mechanicalRate;

        const Decision decision(doc.GetNodeXML("QuoteStatus"));
        if (!decision.Any()) return;  // nothing the job can take
        a.authority = decision.Authority();
        // Checked before anything is written, so a refusal leaves the job as it was.
        const std::optional<MessageDay> start = EstimatedDate(doc, "EstimatedStartDate", ctx.refusal);
        const std::optional<MessageDay> finish = EstimatedDate(doc, "EstimatedEndDate", ctx.refusal);
        if (!ctx.refusal.empty()) {
            accepted = false;
            return;
        }

        HeaderChanges h;
        if (Differs(job["excess"], excess)) h.excess = excess;
        if (Differs(job["contri"], contri)) h.contri = contri;
        if (start && Differs(job["car_in"], start->date)) h.start = start->text;
        if (finish && Differs(job["targetdate"], finish->date)) h.finish = finish->text;
        rates.removeReplace = removeReplace && *removeReplace != old.removeReplace;
        rates.repair = repair && *repair != old.repair;
        rates.paint = paint && *paint != old.paint;
        if (rates.removeReplace) h.removeReplace = *removeReplace;
        if (rates.repair) h.repair = *repair;
        if (rates.paint) h.paint = *paint;

        if (removeReplace) job.Set("rr_rate", *removeReplace);
        if (repair) job.Set("ra_rate", *repair);
        if (paint) job.Set("paint_rate", *paint);
        job.Set("excess", excess);
        job.Set("contri", contri);
        job.Set("quotetype", quoteType);
        job.Set("assess", a.name);
        if (const auto assessed = ParseDate(Trim(a.date))) job.Set("authdate", Value(*assessed));
        if (start) job.Set("car_in", Value(start->date));
        if (finish) job.Set("targetdate", Value(finish->date));
        job.Set("msgno", s.writer.MessageNo);
        job.Set("qsent", "N");
        job.Set("rovi_auth", a.total);

        if (!LoadQ2(s, *ctx.items, job, rates)) {
            accepted = false;
            return;
        }
        db::Recordset& report = *s.rsAdjustReport;
        StampHeader(report, h, a);

        if (ctx.detail && ctx.detail->RecordCount() > 0) {
            db::Recordset& detail = *ctx.detail;
            const std::string remark = std::string(Trim(detail["remarks"].AsText())) + "  (" + ctx.messageDate +
                                       decision.RemarkLabel() + s.writer.MessageNo + ")";
            detail.Set("remarks", std::string(Trim(remark)));
            detail.Update();
            detail.UpdateBatch();
        }

        *ctx.items = s.RequireRS("select * from quote2 where qtnno = ? order by seq_no",
                                             {s.message.MsgQuoteNo});
        Quote1CatTotals(s, job, *ctx.items);
        job.Update();
        job.UpdateBatch();

        const double totalFq = FQTotal(s, *ctx.items);
        StampTotal(report, totalFq);
        if (ctx.reportStore) {
            // What the job held before is gone now; a reprint finds it here.
            reports::KeepReport(*ctx.reportStore, ctx.messageSha256, kAdjustmentReport, s.message.MsgQuoteNo,
                                s.writer.MessageNo, report);
        }
        const double totalIn = a.total;
        if (RoundTo(std::fabs(RoundTo(totalFq, 2) - RoundTo(totalIn, 2)), 2) > 0.02) {
            ctx.afterwards.push_back([&s, totalFq, totalIn] {
                s.ui.ShowMessage({"The revised Grand Totals in this quote and from the insurer are not the same value."
                                  "\r\n\r\nYour Quote Total:      " + FormatNumber(totalFq, "###,##0.00") +
                                      "\r\nInsurer Quote Total:  " + FormatNumber(totalIn, "###,##0.00"),
                                  ui::Buttons::OK, ui::Icon::None, "WARNING", 1});
            });
        }
        ShowAdjustReport(s, ctx, a.quoteNo);
    });
    return accepted;
}

bool LoadQ2(Session& s, db::Recordset& items, const db::Recordset& job, const RateChanges& rates) {
    bool result = true;
    s.Trap("orbEcom.modLoadMsg.LoadQ2", [&] {
        s.rsAdjustReport = NewAdjustReport();
        const std::vector<xml::Node> quoteItems = s.message.XmlDoc.Elements("QuoteItem");
        if (quoteItems.empty()) return;
        ItemAdjuster adjuster(s, items, job, rates, *s.rsAdjustReport);
        for (const xml::Node& item : quoteItems) {
            if (!adjuster.Apply(item)) {
                result = false;
                return;
            }
        }
    });
    return result;
}

void ReprintQAdjust(Session& s, LoadContext& ctx) {
    s.Trap("orbEcom.modLoadMsg.ReprintQAdjust", [&] {
        if (!ctx.job || !ctx.items) throw Failure(failure::kInvalidProcedureCall, "The message names no job");
        Assessment a(s.message.XmlDoc, false);
        if (ctx.reportStore) {
            db::Recordset kept = NewAdjustReport();
            if (reports::KeptReport(*ctx.reportStore, ctx.messageSha256, kAdjustmentReport, kept)) {
                // The report as the load printed it, previous values and all.
                s.rsAdjustReport = std::move(kept);
                s.rsAdjustReport->MoveFirst();
                ShowAdjustReport(s, ctx, a.quoteNo);
                return;
            }
        }
        a.authority = Decision(s.message.XmlDoc.GetNodeXML("QuoteStatus")).Authority();
        ReprintQ2(s, a.mechanicalRate, *ctx.job);
        if (!s.rsAdjustReport) return;
        const double totalFq = FQTotal(s, *ctx.items);
        StampHeader(*s.rsAdjustReport, HeaderChanges{}, a);
        StampTotal(*s.rsAdjustReport, totalFq);
        ShowAdjustReport(s, ctx, a.quoteNo);
    });
}

void ReprintQ2(Session& s, double mechanicalRate, const db::Recordset& job) {
    s.Trap("orbEcom.modLoadMsg.ReprintQ2", [&] {
        s.rsAdjustReport = NewAdjustReport();
        db::Recordset& report = *s.rsAdjustReport;
        for (const xml::Node& quoteItem : s.message.XmlDoc.Elements("QuoteItem")) {
            const std::vector<xml::Node> children = quoteItem.Children();
            const ItemFlags flags(children);
            if (flags.action == Action::None) continue;
            const bool added = flags.action == Action::Added;
            const bool zeroed = flags.action == Action::Changed && flags.reportOn;
            bool positioned = false;
            for (const xml::Node& child : children) {
                const std::string name = child.BaseName();
                if (name == "ItemNo") {
                    report.AddNew();
                    report.Set("Qtnno", job["qtnno"]);
                    report.Set("Mesgno", s.writer.MessageNo);
                    report.Set("Seq_no", MessageInt16(child.Text()));
                    report.Set("Action", ActionCode(flags.action));
                    positioned = true;
                    continue;
                }
                if (!positioned && (IsBody(name) || name == "Code" || name == "Description")) NoItemNo();
                if (name == "RemoveReplace" || name == "Mechanical" || name == "Repair" || name == "PaintLabour") {
                    report.Set("itemdesc", ItemDescription(name));
                    if (added && name == "Mechanical") report.Set("Hrate", mechanicalRate);
                    for (const xml::Node& value : child.Children()) {
                        if (value.BaseName() == "Hours") report.Set("Hours", MessageNumber(value.Text()));
                        else if (value.BaseName() == "HourlyRate") report.Set("Hrate", MessageNumber(value.Text()));
                    }
                    if (zeroed) report.Set("Hours", 0.0);
                } else if (name == "Part") {
                    report.Set("itemdesc", name);
                    for (const xml::Node& value : child.Children()) {
                        if (value.BaseName() == "PartValue") report.Set("Partval", MessageNumber(value.Text()));
                        else if (value.BaseName() == "PartQuantity") report.Set("Partqty", MessageNumber(value.Text()));
                    }
                    if (zeroed) report.Set("Partval", 0.0);
                } else if (name == "Miscellaneous" || name == "Sundry") {
                    report.Set("itemdesc", name);
                    const double value = BodyValue(child).value_or(0);
                    report.Set("miscval", zeroed ? 0.0 : value);
                } else if (name == "Description") {
                    report.Set("Script", child.Text());
                } else if (name == "Code") {
                    if (!added) report.Set("Code", child.Text());
                }
            }
            if (!positioned) NoItemNo();
            report.Set("Report", flags.reportOn);
            report.Update();
        }
    });
}

}  // namespace doz::qml_in
