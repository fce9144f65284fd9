/*
 * Turns each QuoteItem of a message into an ordered series of calls on an ItemVisitor. For every
 * item, Flags first scans the children for the insurer's action and ReportOn. An item with no
 * action is skipped without any visitor call. Otherwise each ItemNo child calls Begin, each body
 * child is passed to VisitBody (BodyBegin, then Read or Amount, then BodyEnd), Code, Description
 * and wanted Comment children are passed on, and End follows once all children are done. Any of
 * these pieces met before the first ItemNo throws a Failure.
 */
#include "qml_in/item_walk.h"

#include <vector>

#include "core/failure.h"
#include "core/text.h"
#include "qml_in/message_values.h"

namespace doz::qml_in {

namespace {

// A case-sensitive substring test on raw markup.
bool Has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// When several action elements appear, the last one wins; ReportOn counts wherever it stands among
// the children.
struct Flags {
    std::optional<ItemAction> action;
    bool reportOn = false;

    explicit Flags(const std::vector<xml::Node>& children) {
        for (const xml::Node& child : children) {
            const std::string name = child.BaseName();
            if (name == "Added") action = ItemAction::Added;
            else if (name == "Changed") action = ItemAction::Changed;
            else if (name == "Deleted") action = ItemAction::Deleted;
            else if (name == "ReportOn") reportOn = true;
        }
    }
};

// BodyOf tries each kind in turn; the names are distinct, so their order does not matter.
constexpr BodyKind kBodies[] = {BodyKind::RemoveReplace, BodyKind::Mechanical, BodyKind::Repair,
                                BodyKind::PaintLabour,   BodyKind::Part,       BodyKind::Sundry,
                                BodyKind::Miscellaneous};

std::optional<BodyKind> BodyOf(const std::string& name) {
    for (BodyKind kind : kBodies)
        if (name == BodyName(kind)) return kind;
    return std::nullopt;
}

// Only labour and part bodies have values read one by one; any other child name, or any child of
// another body, gives none and is skipped.
std::optional<BodyValue::Kind> ValueOf(BodyKind body, const std::string& name) {
    using K = BodyValue::Kind;
    if (IsLabour(body)) {
        if (name == "Hours") return K::Hours;
        if (name == "HourlyRate") return K::HourlyRate;
        if (name == "OtherPaintGroup") return K::OtherPaintGroup;
    } else if (body == BodyKind::Part) {
        if (name == "PartValue") return K::PartValue;
        if (name == "PartQuantity") return K::PartQuantity;
        if (name == "PartOrientation") return K::PartOrientation;
        if (name == "PartSource") return K::PartSource;
    }
    return std::nullopt;
}

// A sundry's value times its quantity; none for a miscellaneous body without a value.
std::optional<double> AmountOf(const xml::Node& body, bool sundry) {
    // Quantity starts at 0, so a sundry without a Quantity comes to 0. For example, SundryValue
    // 12.5 with Quantity 3 gives 37.5. A repeated element overrides the earlier one.
    std::optional<double> value;
    int quantity = 0;
    for (const xml::Node& child : body.Children()) {
        const std::string part = child.BaseName();
        if (part == (sundry ? "SundryValue" : "MiscellaneousValue")) value = MessageNumber(part, child.Text());
        else if (sundry && part == "Quantity") quantity = MessageInt16(part, child.Text());
    }
    if (sundry) return value.value_or(0) * quantity;
    return value;
}

// Thrown as a Failure, not a Refusal, and it stops the whole walk.
[[noreturn]] void NoItemNo() {
    throw Failure(failure::kInvalidProcedureCall, "An adjusted item of the message has no ItemNo before its values");
}

void VisitBody(BodyKind kind, const xml::Node& body, ItemVisitor& visitor) {
    visitor.BodyBegin(kind);
    // Value bodies get exactly one Amount call between BodyBegin and BodyEnd, and no Read calls.
    if (kind == BodyKind::Sundry || kind == BodyKind::Miscellaneous) {
        visitor.Amount(kind, AmountOf(body, kind == BodyKind::Sundry));
    } else {
        for (const xml::Node& child : body.Children())
            if (const auto value = ValueOf(kind, child.BaseName())) visitor.Read(kind, BodyValue{*value, child});
    }
    visitor.BodyEnd(kind);
}

// False when the visitor stopped the walk.
bool VisitItem(const xml::Node& quoteItem, ItemVisitor& visitor) {
    // The children are fetched once and used both for the flags and for the visit.
    const std::vector<xml::Node> children = quoteItem.Children();
    const Flags flags(children);
    // Returning true lets the walk go on to the next item.
    if (!flags.action) return true;
    ItemHead head;
    head.action = *flags.action;
    head.reportOn = flags.reportOn;
    const std::string markup = quoteItem.Markup();
    // The searches cover the whole item's markup, nested text included; blend is matched only in
    // these three casings.
    head.otherPaintGroup = Has(markup, "OtherPaintGroup");
    head.blend = Has(markup, "Blend") || Has(markup, "blend") || Has(markup, "BLEND");

    // Stays false until the first ItemNo; it guards every later piece of the item.
    bool positioned = false;
    for (const xml::Node& child : children) {
        const std::string name = child.BaseName();
        if (name == "ItemNo") {
            head.itemNo = child.Text();
            // The sequence number goes through MessageInt16, so an ItemNo that is not a number is
            // thrown as a Refusal before Begin is called. Each further ItemNo calls Begin again
            // with repeated set.
            head.seqNo = MessageInt16(name, head.itemNo);
            if (!visitor.Begin(head)) return false;
            head.repeated = positioned = true;
            continue;
        }
        const std::optional<BodyKind> body = BodyOf(name);
        // A comment counts only for visitors that read comments, so for other visitors a comment
        // placed before the ItemNo is simply ignored.
        const bool comment = name == "Comment" && visitor.ReadsComments();
        // Flags such as Added or ReportOn may come before the ItemNo; only bodies, Code,
        // Description and read comments may not.
        if (!positioned && (body || name == "Code" || name == "Description" || comment)) NoItemNo();
        if (body) VisitBody(*body, child, visitor);
        else if (name == "Code") visitor.Code(child.Text());
        else if (name == "Description") visitor.Description(child.Text());
        else if (comment) visitor.Comment(child.Text());
    }
    // An item the insurer acted on that never gives an ItemNo throws too.
    if (!positioned) NoItemNo();
    visitor.End();
    return true;
}

}  // namespace

bool IsLabour(BodyKind kind) {
    return kind == BodyKind::RemoveReplace || kind == BodyKind::Mechanical || kind == BodyKind::Repair ||
           kind == BodyKind::PaintLabour;
}

const char* BodyName(BodyKind kind) {
    switch (kind) {
        case BodyKind::RemoveReplace: return "RemoveReplace";
        case BodyKind::Mechanical: return "Mechanical";
        case BodyKind::Repair: return "Repair";
        case BodyKind::PaintLabour: return "PaintLabour";
        case BodyKind::Part: return "Part";
        case BodyKind::Sundry: return "Sundry";
        case BodyKind::Miscellaneous: return "Miscellaneous";
    }
    // Reached only for a value outside the enumerators.
    return "";
}

// A part quantity is range-checked against 32 bits but returned unrounded; every other value is
// limited to the largest amount. The refusal names the node by Name().
double BodyValue::Number() const {
    // A part's quantity goes into a 32-bit column of the job.
    return kind == Kind::PartQuantity ? MessageWhole32(node.Name(), node.Text()) : MessageNumber(node.Name(), node.Text());
}

std::string BodyValue::Attribute() const { return std::string(Trim(node.Attribute("Value"))); }

// The walk stops at the first item whose Begin returned false; the items before it have already
// been visited.
bool WalkQuoteItems(const xml::Document& doc, ItemVisitor& visitor) {
    for (const xml::Node& item : doc.Elements("QuoteItem"))
        if (!VisitItem(item, visitor)) return false;
    return true;
}

}  // namespace doz::qml_in
