/*
 * Applies an insurer's quote answer to the job (quote1) and its items (quote2), and builds the
 * adjustment report shown afterwards. QuoteLoad reads the header into QuoteHeader on construction.
 * Run checks the dates, compares the header with the job for the report, writes the job's header,
 * then LoadQ2 walks the items with ItemAdjuster, which updates each job row and adds report rows.
 * The report is then stamped, kept and queued in ctx.afterwards. ReprintQAdjust shows the report
 * kept for the message's hash, or rebuilds one from the message alone with ReportRebuilder. Each
 * path replaces s.rsAdjustReport.
 */
#include "qml_in/quote_load.h"

#include <cmath>
#include <optional>

#include "core/failure.h"
#include "core/picture.h"
#include "core/round.h"
#include "core/text.h"
#include "qml_in/item_walk.h"
#include "qml_in/message_values.h"
#include "qml_in/totals.h"
#include "reports/print_preview.h"
#include "reports/stored_report.h"
#include "xml/document.h"

namespace doz::qml_in {

namespace {

// The report shows this marker in Excess and Contri when the job already held the insurer's value.
constexpr double kUnchangedAmount = 9999.99;

bool Has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The text between the first two double quotes of a markup: its first attribute's value.
std::string FirstQuoted(const std::string& markup) {
    // If there is no closing quote, the rest of the markup is returned. For example, `a="12"
    // b="3"` gives "12".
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

    // Authorised is tested first, so its value wins when both names appear. The cash settlement is
    // noted independently of either.
    explicit Decision(const std::string& markup) {
        if (Has(markup, "Authorised")) {
            authorised = FirstQuoted(markup);
        } else if (Has(markup, "AuthorityWithheld")) {
            withheld = FirstQuoted(markup);
        }
        if (Has(markup, "CashSettlement")) cash = "Cash Settlement";
    }
    // When false, Run writes nothing and reports the message as loaded.
    bool Any() const { return !authorised.empty() || !withheld.empty() || !cash.empty(); }
    // When neither authorised nor withheld is set, this gives "Cash Settlement" even if no cash
    // settlement was sent.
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

    // The load passes true, so a blank GrandTotalExGST is refused; the reprint passes false, so a
    // blank total reads as 0.
    Assessment(const xml::Document& doc, bool totalRequired) {
        quoteNo = doc.GetNodeText("QuoteNo");
        const std::string grandTotal = doc.GetNodeText("GrandTotalExGST");
        total = totalRequired ? MessageNumber("GrandTotalExGST", grandTotal)
                              : MessageNumberOrZero("GrandTotalExGST", grandTotal);
        openText = doc.GetNodeText("OpenText");
        date = MessageDateText(doc.GetNodeText("AssessmentDate"));
        name = LeftChars(doc.GetNodeText("AssessorName"), 15);
        phone = doc.GetNodeText("AssessorPhone");
        mobile = doc.GetNodeText("AssessorMobile");
        fax = doc.GetNodeText("AssessorFax");
        email = doc.GetNodeText("AssessorEmail");
        mechanicalRate = MessageNumberOrZero("MechanicalHourlyRate", doc.GetNodeText("MechanicalHourlyRate"));
    }
};

// The insurer's header values that differ from the job; the markers mean unchanged.
struct HeaderChanges {
    // The markers, blank dates and zero rates stand for values the insurer did not change; Compare
    // replaces only the ones that differ.
    double excess = kUnchangedAmount;
    double contri = kUnchangedAmount;
    std::string start, finish;
    double removeReplace = 0, repair = 0, paint = 0;
};

// Writes the header into every row of the report, adding a row when it has none.
void StampHeader(db::Recordset& report, const HeaderChanges& h, const Assessment& a) {
    // A message without items still gets one blank row, so the report carries its header.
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
    // Leaves the report on its first row for the form that shows it.
    report.MoveFirst();
}

void StampTotal(db::Recordset& report, double totalFq) {
    for (report.MoveFirst(); !report.Eof(); report.MoveNext()) report.Set("total_fq", totalFq);
    report.MoveFirst();
}

// A value the insurer left out, or sent blank, is one it did not change.
bool Given(const std::string& text) { return !Trim(text).empty(); }

// An absent or blank rate gives none, so the job keeps its own; any other text must be a number.
std::optional<double> MessageRate(const xml::Document& doc, std::string_view element) {
    const std::string text = doc.GetNodeText(element);
    if (!Given(text)) return std::nullopt;
    return MessageNumber(element, text);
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
    // The eight-character form is parsed after being rewritten as dd/MM/yyyy; any other form is
    // parsed as given.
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
// Compared exactly, without rounding; a null job value always counts as changed.
bool Differs(const Value& job, const DateTime& value) { return job.IsNull() || !(job.AsDateTime() == value); }

void ShowAdjustReport(Session& s, LoadContext& ctx, const std::string& quoteNo) {
    // quoteNo is copied into the closure. The report is looked up when the closure runs, so it
    // shows whatever s.rsAdjustReport holds then.
    ctx.afterwards.push_back([&s, quoteNo] {
        if (s.rsAdjustReport) reports::ShowForm(s, kAdjustmentReport, quoteNo, &*s.rsAdjustReport);
    });
}

// ---- The items of a message ------------------------------------------------------

const char* ActionCode(ItemAction a) { return a == ItemAction::Added ? "A" : a == ItemAction::Changed ? "C" : "D"; }

// The report's kind of item for a body: the element's own name but for remove and
// replace ("R&R") and paint ("Paint", or "OPG" for another paint group).
std::string ItemDescription(BodyKind body, bool otherPaintGroup = false) {
    // Mechanical, Repair, Part, Sundry and Miscellaneous fall through to BodyName.
    if (body == BodyKind::RemoveReplace) return "R&R";
    if (body == BodyKind::PaintLabour) return otherPaintGroup ? "OPG" : "Paint";
    return BodyName(body);
}

// What a value's column is, for the value rule.
enum class Kind {
    // A changed item that the insurer reports on gets 0 in the report's new-value column, even
    // when the value did not change.
    Amount,    // hours, a price or a value: reported as 0 for a changed report-on item
    Rate,      // compared with the job's rate rounded
    Quantity,  // stored as a whole number
};

// Applies the items of one message to the job's items, one QuoteItem at a time.
class ItemAdjuster : public ItemVisitor {
public:
    // numbers_ indexes the job's items by sequence number for TakeItemNo, AddItem and Finish.
    ItemAdjuster(Session& s, db::Recordset& items, const db::Recordset& job, const RateChanges& rates,
                 db::Recordset& report)
        : s_(s), items_(items), job_(job), rates_(rates), report_(report), numbers_(items) {
        qtnno_ = job["qtnno"].AsText();
    }

    // False when the item names a job item that is not there.
    bool Begin(const ItemHead& item) override {
        // For a further ItemNo of the same item, the flags read from the first one are kept; each
        // ItemNo still positions the job and adds its own report row.
        if (!item.repeated) {
            action_ = item.action;
            reportOn_ = item.reportOn;
            otherPaintGroup_ = item.otherPaintGroup;
            blend_ = item.blend;
        }
        return TakeItemNo(item.itemNo, item.seqNo);
    }

    void BodyBegin(BodyKind kind) override {
        // Only added labour items set their category and rate here; changed and deleted ones keep
        // theirs.
        if (IsLabour(kind)) {
            if (Adds()) NewLabour(kind);
        } else if (kind == BodyKind::Part) {
            report_.Set("itemdesc", ItemDescription(kind));
            // The job's part number is shown only for existing items; an added part has none yet.
            if (!Adds()) report_.Set("Partno", items_["partno"]);
            // Captures the current row's price and mark before the message changes them, so
            // PartEnd can tell a mark-only change. factor_ resets for each part.
            priceBefore_ = items_["rrhour"];
            markBefore_ = items_["mark"];
            factor_ = 1;
        } else {
            report_.Set("itemdesc", ItemDescription(kind));
        }
    }

    void Read(BodyKind kind, const BodyValue& value) override {
        if (IsLabour(kind)) LabourValue(kind, value);
        else PartValue(value);
    }

    // Sundry and miscellaneous items: one value, held in unitcost.
    void Amount(BodyKind kind, std::optional<double> amount) override {
        // An added sundry is told apart from a miscellaneous item only by partno "S". With no
        // amount, neither the report nor the job's unitcost is touched.
        if (Adds()) {
            NewItem("MIS", 0);
            if (kind == BodyKind::Sundry) items_.Set("partno", "S");
        }
        if (amount) Adjust(*amount, "unitcost", "miscval", "omiscval", Kind::Amount);
    }

    void BodyEnd(BodyKind kind) override {
        if (IsLabour(kind)) LabourEnd(kind);
        else if (kind == BodyKind::Part) PartEnd();
    }

    void Code(const std::string& text) override {
        // The code of an added item comes from Finish once its category is known.
        if (!Adds()) report_.Set("Code", text);
    }

    void Description(const std::string& text) override {
        report_.Set("Script", text);
        // Deleted items keep their own description on the job but show the insurer's in the
        // report.
        if (Stores()) items_.Set("script", text);
    }

    void Comment(const std::string& text) override { report_.Set("rcomment", text); }

    void End() override { Finish(); }

private:
    bool Adds() const { return action_ == ItemAction::Added; }
    bool Changes() const { return action_ == ItemAction::Changed; }
    // Added and changed items take the insurer's values; a deleted one keeps its own.
    bool Stores() const { return action_ != ItemAction::Deleted; }

    // A position of 0 means the job has no item with this sequence number. For a change or
    // deletion, that shows a message and returns false, which stops the walk and makes LoadQ2 and
    // Run fail. The job row is positioned before the report row is added, so both stay on the same
    // item for the calls that follow.
    bool TakeItemNo(const std::string& text, int seqNo) {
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
            case ItemAction::Added: AddItem(seqNo, position); break;
            case ItemAction::Changed: Reinstate(); break;
            default:
                // A deletion only flags the row; none of its values are overwritten, because
                // Stores is false.
                items_.Set("delitem", true);
                items_.Set("tosend", "K");
                break;
        }
        return true;
    }

    // The index and the recordset must agree; a row at the position with another sequence number
    // throws a Failure.
    void MoveTo(long position, std::int64_t seqNo) {
        items_.SetAbsolutePosition(position);
        if (items_["seq_no"].AsInteger() != seqNo) throw Failure(failure::kInvalidProcedureCall, "Item index out of step");
    }

    // The insurer's number is made free by moving an item that has it to a new number.
    void AddItem(int seqNo, long position) {
        // If the insurer adds sequence 5 while the job's row at position 3 already has 5, that row
        // is moved to the next free number (say 12), stored and reindexed. A new row with 5 is
        // then added and indexed at the position RecordCount gives.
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
        // Read before delitem is cleared, because clearing it also blanks tosend and would hide
        // that the row was a replacement.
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
        // Added and deleted items show only the insurer's value. For a change, the new and old
        // values are shown only when they differ: a job rate of 45.004 rounds to 45.00 and so
        // matches 45. A null job value shows the new value with a null old one.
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
        // Quantities go through WholeNumber32, so 2.5 is stored as 2 and a value beyond 32 bits
        // throws an overflow.
        if (Stores() && store)
            items_.Set(jobColumn, kind == Kind::Quantity ? Value(WholeNumber32(value)) : Value(value));
    }

    void NewLabour(BodyKind kind) {
        // Mechanical labour is an R&R item told apart by partno "M" and priced at the message's
        // mechanical rate. Paint gets only its rate here; LabourEnd sets its category.
        if (kind == BodyKind::RemoveReplace) {
            NewItem("R&R", 7);
            items_.Set("partno", "");
            items_.Set("rr_rate2", job_["rr_rate"]);
        } else if (kind == BodyKind::Mechanical) {
            NewItem("R&R", 7);
            items_.Set("partno", "M");
            items_.Set("rr_rate2", rates_.mechanical);
            report_.Set("Hrate", rates_.mechanical);
        } else if (kind == BodyKind::Repair) {
            NewItem("RA", 7);
            items_.Set("rr_rate2", job_["ra_rate"]);
        } else {
            items_.Set("rr_rate2", job_["paint_rate"]);
        }
    }

    void LabourValue(BodyKind kind, const BodyValue& value) {
        const bool paint = kind == BodyKind::PaintLabour;
        // Remove and replace and mechanical hours share rrhour; repair uses rahour and paint
        // pthour.
        const char* hours = kind == BodyKind::Repair ? "rahour" : paint ? "pthour" : "rrhour";
        switch (value.kind) {
            case BodyValue::Kind::Hours: Adjust(value.Number(), hours, "Hours", "ohours", Kind::Amount); break;
            case BodyValue::Kind::HourlyRate:
                if (paint) PaintRate(value.Number());
                else Adjust(value.Number(), "rr_rate2", "Hrate", "ohrate", Kind::Rate);
                break;
            case BodyValue::Kind::OtherPaintGroup:
                // Another paint group's name is taken only for paint, and only when the item is
                // stored.
                if (paint && Stores()) items_.Set("opg", value.Attribute());
                break;
            default: break;
        }
    }

    void LabourEnd(BodyKind kind) {
        const bool paint = kind == BodyKind::PaintLabour;
        // The category is decided here, after PaintRate may have changed otherPaintGroup_. The
        // report's description is set afterwards, so it says OPG to match.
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
        report_.Set("itemdesc", ItemDescription(kind, otherPaintGroup_));
        // For changed items, a remove-and-replace item follows the new job rate only while its own
        // rate equals the old one. Repair follows whenever the job's repair rate changed, and
        // paint only for items still in PAINT.
        if (!Changes()) return;
        // The job's new rate follows into items that were at its old rate.
        if (kind == BodyKind::RemoveReplace && rates_.removeReplace &&
            RoundTo(items_["rr_rate2"].AsDouble(), 2) == rates_.old.removeReplace) {
            FollowJobRate("rr_rate", rates_.old.removeReplace);
        } else if (kind == BodyKind::Repair && rates_.repair) {
            FollowJobRate("ra_rate", rates_.old.repair);
        } else if (paint && rates_.paint && items_["category"].AsText() == "PAINT") {
            FollowJobRate("paint_rate", rates_.old.paint);
        }
    }

    void FollowJobRate(const char* jobRate, double old) {
        // Overwrites whatever Hrate and ohrate Adjust set for the item's own rate, with the job's
        // new rate, already written by WriteHeader, and its old one.
        items_.Set("rr_rate2", job_[jobRate]);
        report_.Set("Hrate", job_[jobRate]);
        report_.Set("ohrate", old);
    }

    // A paint rate that differs from the job's makes the item one of another paint group.
    void PaintRate(double rate) {
        // The job's paint_rate here is already the message's, since WriteHeader runs before the
        // items. For example, a PAINT item at 50 sent at 55 while the job's rate is 50 becomes
        // another paint group, and 55 goes into opg_rate. For added and deleted items,
        // otherPaintGroup_ stays as read from the markup.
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

    void PartValue(const BodyValue& value) {
        switch (value.kind) {
            case BodyValue::Kind::PartValue:
                Adjust(value.Number(), "rrhour", "Partval", "opartval", Kind::Amount);
                break;
            case BodyValue::Kind::PartQuantity:
                Adjust(value.Number(), "partqty", "Partqty", "opartqty", Kind::Quantity);
                // The job's totals and the next quote count the part by qty.
                if (Stores()) items_.Set("qty", items_["partqty"]);
                break;
            case BodyValue::Kind::PartOrientation:
                if (Stores()) items_.Set("side", LeftChars(value.Attribute(), 1));
                break;
            // Read in the message's order, so the factor PartEnd uses comes from the source read
            // before it.
            case BodyValue::Kind::PartSource: factor_ = PartSource(value.node); break;
            default: break;
        }
    }

    void PartEnd() {
        // Deleted parts keep their unit cost.
        if (!Stores()) return;
        if (Adds()) NewItem("PRT", 0);
        // Compares the mark set by PartSource with the one captured at BodyBegin. When only the
        // mark changed, the existing unitcost is kept.
        const bool onlyMarkChanged =
            Changes() && !items_["mark"].SameAs(markBefore_) && items_["rrhour"].SameAs(priceBefore_);
        // The unit cost is the price without the mark-up. For example, rrhour 110 with newpc 10
        // gives factor 1.1 and a unitcost of 100.00.
        if (!onlyMarkChanged) items_.Set("unitcost", RoundTo(items_["rrhour"].AsDouble() / factor_, 2));
    }

    // The source's mark and part number; returns the mark-up factor of its percentage.
    double PartSource(const xml::Node& source) {
        const std::vector<xml::Node> children = source.Children();
        // Without a source kind, the mark and part number are left as they are and the factor is
        // 1.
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
            // Any other kind (such as new) keeps the blank mark and takes its part number from the
            // PartNumber attribute; the other kinds clear the part number.
            partNo = Trim(kind.Attribute("PartNumber"));
        }
        if (Stores()) {
            items_.Set("mark", mark);
            items_.Set("partno", partNo);
        }
        const double pc = job_[percentage].AsDouble();
        // A percentage of 0 gives factor 1; 25 gives 1.25.
        return pc == 0 ? 1 : 1 + pc / 100;
    }

    void NewItem(const char* category, int allowTick) {
        items_.Set("category", category);
        items_.Set("allow_tick", allowTick);
    }

    void Finish() {
        // The new item's code depends on its category, so BodyBegin, Amount or PartEnd must
        // already have set it.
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
        // Both Update and UpdateBatch run for each item, so later lookups and renumbering see it.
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

    // Set from the first ItemNo of each item and read by every later call for that item.
    ItemAction action_ = ItemAction::Added;
    bool reportOn_ = false;
    bool otherPaintGroup_ = false;
    bool blend_ = false;
    // The part being read: its price and mark before the message, its mark-up factor.
    doz::Value priceBefore_, markBefore_;
    double factor_ = 1;
};

// The report's item rows from the message alone, as a reprint rebuilds them: the
// insurer's values without the job's, so no previous values, no other paint group and
// no comments.
class ReportRebuilder : public ItemVisitor {
public:
    ReportRebuilder(Session& s, double mechanicalRate, const db::Recordset& job, db::Recordset& report)
        : s_(s), mechanicalRate_(mechanicalRate), job_(job), report_(report) {}

    bool Begin(const ItemHead& item) override {
        added_ = item.action == ItemAction::Added;
        // A changed item reported on shows zero amounts, as in ItemAdjuster, but here without
        // looking at the job.
        zeroed_ = item.action == ItemAction::Changed && item.reportOn;
        reportOn_ = item.reportOn;
        // Each ItemNo adds its own row, just as ItemAdjuster does.
        report_.AddNew();
        report_.Set("Qtnno", job_["qtnno"]);
        report_.Set("Mesgno", s_.writer.MessageNo);
        report_.Set("Seq_no", item.seqNo);
        report_.Set("Action", ActionCode(item.action));
        return true;
    }

    void BodyBegin(BodyKind kind) override {
        report_.Set("itemdesc", ItemDescription(kind));
        // An added mechanical item shows the message's mechanical rate, unless an HourlyRate read
        // later replaces it.
        if (added_ && kind == BodyKind::Mechanical) report_.Set("Hrate", mechanicalRate_);
    }

    void Read(BodyKind, const BodyValue& value) override {
        switch (value.kind) {
            case BodyValue::Kind::Hours: report_.Set("Hours", value.Number()); break;
            case BodyValue::Kind::HourlyRate: report_.Set("Hrate", value.Number()); break;
            case BodyValue::Kind::PartValue: report_.Set("Partval", value.Number()); break;
            case BodyValue::Kind::PartQuantity: report_.Set("Partqty", value.Number()); break;
            default: break;
        }
    }

    void Amount(BodyKind, std::optional<double> amount) override {
        const double value = amount.value_or(0);
        // A miscellaneous item without a value shows 0.
        report_.Set("miscval", zeroed_ ? 0.0 : value);
    }

    void BodyEnd(BodyKind kind) override {
        // Labour hours and part values read earlier are zeroed when the body ends, so zeroing does
        // not depend on the order of the values.
        if (!zeroed_) return;
        if (IsLabour(kind)) report_.Set("Hours", 0.0);
        else if (kind == BodyKind::Part) report_.Set("Partval", 0.0);
    }

    void Code(const std::string& text) override {
        if (!added_) report_.Set("Code", text);
    }
    void Description(const std::string& text) override { report_.Set("Script", text); }
    // Comments are neither shown nor required to follow the ItemNo.
    bool ReadsComments() const override { return false; }

    void End() override {
        report_.Set("Report", reportOn_);
        // Each row is saved as its item ends.
        report_.Update();
    }

private:
    Session& s_;
    const double mechanicalRate_;
    const db::Recordset& job_;
    db::Recordset& report_;
    bool added_ = false, zeroed_ = false, reportOn_ = false;
};

}  // namespace

// A fresh, empty report on each call; ItemAdjuster, ReportRebuilder, StampHeader, StampTotal and
// the kept report all use these columns.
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

namespace {

// What the header of an insurer's quote gives the job, read in the message's order.
struct QuoteHeader {
    // Members are built in this order, so a bad grand total is refused before the excess,
    // contribution and rates are read.
    Assessment a;
    double excess;
    // The message's contribution includes the tax; the job keeps it without.
    double contri;
    std::string quoteType;
    std::optional<double> removeReplace, repair, paint;
    Decision decision;

    explicit QuoteHeader(const xml::Document& doc)
        : a(doc, true),
          excess(MessageNumberOrZero("ExcessToCollect", doc.GetNodeText("ExcessToCollect"))),
          contri(RoundTo(MessageNumberOrZero("OwnersContributionToCollect", doc.GetNodeText("OwnersContributionToCollect")) / 1.1,
                         2)),
          quoteType(QuoteTypeCode(doc.GetNodeXML("QuoteType"))),
          removeReplace(MessageRate(doc, "RemoveReplaceHourlyRate")),
          repair(MessageRate(doc, "RepairHourlyRate")),
          paint(MessageRate(doc, "PaintHourlyRate")),
          decision(doc.GetNodeXML("QuoteStatus")) {}
};

// One insurer's quote taken into the job, step by step.
class QuoteLoad {
public:
    // The old rates are rounded and kept before WriteHeader overwrites them; Compare and LabourEnd
    // rely on them. The header is read here, so a bad number is thrown before Run starts.
    QuoteLoad(Session& s, LoadContext& ctx)
        : s_(s), ctx_(ctx), job_(*ctx.job), doc_(s.message.XmlDoc),
          old_{RoundTo(job_["rr_rate"].AsDouble(), 2), RoundTo(job_["ra_rate"].AsDouble(), 2),
               RoundTo(job_["paint_rate"].AsDouble(), 2)},
          h_(doc_) {
        rates_.old = old_;
        rates_.mechanical = h_.a.mechanicalRate;
    }

    // False when the message is refused.
    bool Run() {
        // With no decision, the message counts as loaded and the job is untouched.
        if (!h_.decision.Any()) return true;  // nothing the job can take
        h_.a.authority = h_.decision.Authority();
        // Checked before anything is written, so a refusal leaves the job as it was.
        if (!ReadDates()) return false;
        // Must run before WriteHeader, because it compares the job's values as they were.
        const HeaderChanges changes = Compare();
        WriteHeader();
        // A missing sequence number fails here with the header already set on the job's row and no
        // refusal text.
        if (!LoadQ2(s_, *ctx_.items, job_, rates_)) return false;
        // LoadQ2 has just replaced the report, so it holds only this message's rows.
        db::Recordset& report = *s_.rsAdjustReport;
        StampHeader(report, changes, h_.a);
        AppendRemark();
        const double totalFq = Recompute();
        StampTotal(report, totalFq);
        // Kept under the message's hash, so ReprintQAdjust can show it with the previous values
        // the job no longer holds.
        if (ctx_.reportStore) {
            // What the job held before is gone now; a reprint finds it here.
            reports::KeepReport(*ctx_.reportStore, ctx_.messageSha256, kAdjustmentReport, s_.message.MsgQuoteNo,
                                s_.writer.MessageNo, report);
        }
        WarnOfTotals(totalFq);
        ShowAdjustReport(s_, ctx_, h_.a.quoteNo);
        return true;
    }

private:
    // Both dates are read even when the first one fails.
    bool ReadDates() {
        start_ = EstimatedDate(doc_, "EstimatedStartDate", ctx_.refusal);
        finish_ = EstimatedDate(doc_, "EstimatedEndDate", ctx_.refusal);
        return ctx_.refusal.empty();
    }

    // What the report shows as changed, and which rates the items follow.
    HeaderChanges Compare() {
        HeaderChanges h;
        if (Differs(job_["excess"], h_.excess)) h.excess = h_.excess;
        if (Differs(job_["contri"], h_.contri)) h.contri = h_.contri;
        if (start_ && Differs(job_["car_in"], start_->date)) h.start = start_->text;
        if (finish_ && Differs(job_["targetdate"], finish_->date)) h.finish = finish_->text;
        // A rate counts as changed only when given and different from the old rate rounded: an old
        // 45.00 with 45 sent is unchanged and shows 0 in the report.
        rates_.removeReplace = h_.removeReplace && *h_.removeReplace != old_.removeReplace;
        rates_.repair = h_.repair && *h_.repair != old_.repair;
        rates_.paint = h_.paint && *h_.paint != old_.paint;
        if (rates_.removeReplace) h.removeReplace = *h_.removeReplace;
        if (rates_.repair) h.repair = *h_.repair;
        if (rates_.paint) h.paint = *h_.paint;
        return h;
    }

    void WriteHeader() {
        // Rates are written only when given; excess and contribution are always written, a blank
        // one as 0.
        if (h_.removeReplace) job_.Set("rr_rate", *h_.removeReplace);
        if (h_.repair) job_.Set("ra_rate", *h_.repair);
        if (h_.paint) job_.Set("paint_rate", *h_.paint);
        job_.Set("excess", h_.excess);
        job_.Set("contri", h_.contri);
        job_.Set("quotetype", h_.quoteType);
        job_.Set("assess", h_.a.name);
        // The authorisation date is written only when the assessment date parses.
        if (const auto assessed = ParseDate(Trim(h_.a.date))) job_.Set("authdate", Value(*assessed));
        if (start_) job_.Set("car_in", Value(start_->date));
        if (finish_) job_.Set("targetdate", Value(finish_->date));
        job_.Set("msgno", s_.writer.MessageNo);
        job_.Set("qsent", "N");
        job_.Set("rovi_auth", h_.a.total);
    }

    // The decision noted in the job's remarks.
    void AppendRemark() {
        // Skipped when the job has no detail row.
        if (!ctx_.detail || ctx_.detail->RecordCount() == 0) return;
        db::Recordset& detail = *ctx_.detail;
        // The remark appends the message date, the decision's label and the message number in
        // parentheses. The outer Trim drops the leading blanks when the remarks were empty.
        const std::string remark = std::string(Trim(detail["remarks"].AsText())) + "  (" + ctx_.messageDate +
                                   h_.decision.RemarkLabel() + s_.writer.MessageNo + ")";
        detail.Set("remarks", std::string(Trim(remark)));
        detail.Update();
        detail.UpdateBatch();
    }

    // The job's totals from its items as they now stand; the quote's total.
    double Recompute() {
        *ctx_.items = s_.RequireRS("select * from quote2 where qtnno = ? order by seq_no",
                                               {s_.message.MsgQuoteNo});
        Quote1CatTotals(s_, job_, *ctx_.items);
        job_.Update();
        job_.UpdateBatch();
        return FQTotal(s_, *ctx_.items);
    }

    void WarnOfTotals(double totalFq) {
        const double totalIn = h_.a.total;
        // Differences of up to 0.02 are ignored: 1000.00 against 1000.02 gives no warning, while
        // 1000.03 does.
        if (RoundTo(std::fabs(RoundTo(totalFq, 2) - RoundTo(totalIn, 2)), 2) <= 0.02) return;
        Session& s = s_;
        ctx_.afterwards.push_back([&s, totalFq, totalIn] {
            s.ui.ShowMessage({"The revised Grand Totals in this quote and from the insurer are not the same value."
                              "\r\n\r\nYour Quote Total:      " + FormatNumber(totalFq, "###,##0.00") +
                                  "\r\nInsurer Quote Total:  " + FormatNumber(totalIn, "###,##0.00"),
                              ui::Buttons::OK, ui::Icon::None, "WARNING", 1});
        });
    }

    Session& s_;
    LoadContext& ctx_;
    db::Recordset& job_;
    const xml::Document& doc_;
    const JobRates old_;
    QuoteHeader h_;
    RateChanges rates_;
    std::optional<MessageDay> start_, finish_;
};

// The loaders of a quote's answer work on the job the message names.
void RequireJob(const LoadContext& ctx) {
    // Both the job and its items must be positioned, or the load fails rather than being refused.
    if (!ctx.job || !ctx.items) throw Failure(failure::kInvalidProcedureCall, "The message names no job");
}

}  // namespace

bool LoadQuote(Session& s, LoadContext& ctx) {
    bool accepted = true;
    s.Trap("orbEcom.modLoadMsg.LoadQuote", [&] {
        RequireJob(ctx);
        accepted = QuoteLoad(s, ctx).Run();
    });
    return accepted;
}

// The report is replaced first, so a message without items still leaves an empty report for
// StampHeader. The result is false only when the adjuster stopped the walk.
bool LoadQ2(Session& s, db::Recordset& items, const db::Recordset& job, const RateChanges& rates) {
    bool result = true;
    s.Trap("orbEcom.modLoadMsg.LoadQ2", [&] {
        s.rsAdjustReport = NewAdjustReport();
        if (s.message.XmlDoc.Elements("QuoteItem").empty()) return;
        ItemAdjuster adjuster(s, items, job, rates, *s.rsAdjustReport);
        result = WalkQuoteItems(s.message.XmlDoc, adjuster);
    });
    return result;
}

void ReprintQAdjust(Session& s, LoadContext& ctx) {
    s.Trap("orbEcom.modLoadMsg.ReprintQAdjust", [&] {
        RequireJob(ctx);
        Assessment a(s.message.XmlDoc, false);
        // A report kept by the load is preferred; without a report store or a kept report, the
        // report is rebuilt from the message.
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
        // Authority falls back to "Cash Settlement" when the message has neither authorisation nor
        // withholding.
        a.authority = Decision(s.message.XmlDoc.GetNodeXML("QuoteStatus")).Authority();
        ReprintQ2(s, a.mechanicalRate, *ctx.job);
        // Guards the case where ReprintQ2's trap left no report.
        if (!s.rsAdjustReport) return;
        const double totalFq = FQTotal(s, *ctx.items);
        // Default HeaderChanges show the unchanged markers, blank dates and zero rates, since the
        // job's earlier values are not known here.
        StampHeader(*s.rsAdjustReport, HeaderChanges{}, a);
        StampTotal(*s.rsAdjustReport, totalFq);
        ShowAdjustReport(s, ctx, a.quoteNo);
    });
}

void ReprintQ2(Session& s, double mechanicalRate, const db::Recordset& job) {
    s.Trap("orbEcom.modLoadMsg.ReprintQ2", [&] {
        s.rsAdjustReport = NewAdjustReport();
        ReportRebuilder rebuilder(s, mechanicalRate, job, *s.rsAdjustReport);
        // The rebuilder never stops the walk, so its result is not needed.
        WalkQuoteItems(s.message.XmlDoc, rebuilder);
    });
}

}  // namespace doz::qml_in
