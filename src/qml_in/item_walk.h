#pragma once
// The items of an insurer's quote message as one walk, shared by the load of an
// authorisation and the reprint of its report so both read the items alike.
// Failures: a number that is no number, or a piece of an item before its ItemNo, is thrown.
#include <optional>
#include <string>

#include "xml/document.h"

namespace doz::qml_in {

// What the insurer did to an item; items it did nothing to are not visited.
enum class ItemAction { Added, Changed, Deleted };

// The body of an item: four kinds of labour, a part, or a value item.
enum class BodyKind { RemoveReplace, Mechanical, Repair, PaintLabour, Part, Sundry, Miscellaneous };

bool IsLabour(BodyKind kind);
// The element name of a body kind.
const char* BodyName(BodyKind kind);

// An item, as told when its ItemNo is reached.
struct ItemHead {
    ItemAction action = ItemAction::Added;
    bool reportOn = false;         // the insurer reports on it
    bool otherPaintGroup = false;  // its markup names another paint group
    bool blend = false;            // its markup speaks of a blend
    std::string itemNo;            // as given
    int seqNo = 0;
    bool repeated = false;         // a further ItemNo of the same item
};

// One value of a labour or part body, in the message's order; read only when asked.
struct BodyValue {
    enum class Kind { Hours, HourlyRate, OtherPaintGroup, PartValue, PartQuantity, PartOrientation, PartSource };
    Kind kind;
    const xml::Node& node;
    double Number() const;
    // The trimmed Value attribute (orientation, paint group).
    std::string Attribute() const;
};

class ItemVisitor {
public:
    virtual ~ItemVisitor() = default;
    // The item's ItemNo; false stops the walk.
    virtual bool Begin(const ItemHead& item) = 0;
    virtual void BodyBegin(BodyKind kind) = 0;
    virtual void Read(BodyKind kind, const BodyValue& value) = 0;
    // A sundry's value times its quantity, or a miscellaneous value (none when not given).
    virtual void Amount(BodyKind kind, std::optional<double> amount) = 0;
    virtual void BodyEnd(BodyKind kind) = 0;
    virtual void Code(const std::string& text) = 0;
    virtual void Description(const std::string& text) = 0;
    // Comments are read only by visitors that want them; only those must follow the ItemNo.
    virtual bool ReadsComments() const { return true; }
    virtual void Comment(const std::string&) {}
    // Every piece of the item has been visited.
    virtual void End() = 0;
};

// Visits each QuoteItem of `doc` the insurer acted on, its pieces in the message's
// order. False when the visitor stopped it.
bool WalkQuoteItems(const xml::Document& doc, ItemVisitor& visitor);

}  // namespace doz::qml_in
