// The one walk over an insurer's quote items that the load and the reprint share.
#include "qml_in/item_walk.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <string>
#include <vector>

#include "core/failure.h"

namespace doz::qml_in {
namespace {

// Wraps the item fragments in a QML_Quote/QuoteItems root, so each case supplies only its
// QuoteItem elements. XML_PARSE_NONET stops libxml from fetching anything over the network while
// it parses. A malformed fragment gives a Document whose IsLoaded the caller checks.
xml::Document Parse(const std::string& items) {
    const std::string text = "<QML_Quote><QuoteItems>" + items + "</QuoteItems></QML_Quote>";
    return xml::Document(
        xmlReadMemory(text.data(), static_cast<int>(text.size()), "quote.xml", nullptr, XML_PARSE_NONET));
}

// Any action other than Added or Changed prints as "D".
const char* ActionName(ItemAction a) { return a == ItemAction::Added ? "A" : a == ItemAction::Changed ? "C" : "D"; }

// The switch has a case for every Kind used here; the empty string is returned only for a value
// outside those enumerators.
const char* ValueName(BodyValue::Kind k) {
    using K = BodyValue::Kind;
    switch (k) {
        case K::Hours: return "Hours";
        case K::HourlyRate: return "HourlyRate";
        case K::OtherPaintGroup: return "OtherPaintGroup";
        case K::PartValue: return "PartValue";
        case K::PartQuantity: return "PartQuantity";
        case K::PartOrientation: return "PartOrientation";
        case K::PartSource: return "PartSource";
    }
    return "";
}

// Writes down every visit as one short line.
class Recorder : public ItemVisitor {
public:
    // Returned from ReadsComments. Setting it false shows that a Comment before the ItemNo then no
    // longer fails the walk.
    bool comments = true;
    // With the default 0, the walk is stopped only by an item numbered 0, and no case here has
    // one.
    int stopAt = 0;  // the seq_no whose item stops the walk
    // One line per callback, in visit order. Each test compares the whole vector, so any extra,
    // missing or reordered visit fails.
    std::vector<std::string> seen;

    // The flags are appended in a fixed order (report, opg, blend, again), so an expected line
    // names them in that order. Returning false for stopAt ends the walk right after this item's
    // Begin line is recorded.
    bool Begin(const ItemHead& i) override {
        seen.push_back(std::string("item ") + std::to_string(i.seqNo) + " " + ActionName(i.action) +
                       (i.reportOn ? " report" : "") + (i.otherPaintGroup ? " opg" : "") + (i.blend ? " blend" : "") +
                       (i.repeated ? " again" : ""));
        return i.seqNo != stopAt;
    }
    void BodyBegin(BodyKind k) override { seen.push_back(std::string("<") + BodyName(k)); }
    void Read(BodyKind, const BodyValue& v) override {
        // OtherPaintGroup and PartOrientation carry their Value attribute, PartSource carries its
        // first child element's name (e.g. Used), and every other kind carries a number. The cases
        // show that the attribute arrives trimmed: ' 2TONE ' is recorded as "2TONE".
        const bool text = v.kind == BodyValue::Kind::PartOrientation || v.kind == BodyValue::Kind::OtherPaintGroup;
        const bool node = v.kind == BodyValue::Kind::PartSource;
        seen.push_back(std::string(ValueName(v.kind)) + " " +
                       (node ? v.node.Children().front().BaseName() : text ? v.Attribute() : Num(v.Number())));
    }
    // An empty optional is recorded as "none", as for a Miscellaneous item that gives no value.
    void Amount(BodyKind, std::optional<double> a) override { seen.push_back("amount " + (a ? Num(*a) : "none")); }
    void BodyEnd(BodyKind k) override { seen.push_back(std::string(">") + BodyName(k)); }
    void Code(const std::string& t) override { seen.push_back("code " + t); }
    void Description(const std::string& t) override { seen.push_back("script " + t); }
    bool ReadsComments() const override { return comments; }
    void Comment(const std::string& t) override { seen.push_back("comment " + t); }
    void End() override { seen.push_back("end"); }

private:
    // std::to_string prints six decimals, so trailing zeros and then a bare point are stripped.
    // For example, 1.5 → "1.500000" → "1.5", and 80 → "80.000000" → "80." → "80".
    static std::string Num(double d) {
        std::string s = std::to_string(d);
        s.erase(s.find_last_not_of('0') + 1);
        if (s.back() == '.') s.pop_back();
        return s;
    }
};

using Lines = std::vector<std::string>;

// Each case parses its own document and uses a fresh Recorder. The cases show that an item with no
// action gets no visit at all, and that visits follow the message's element order. A Sundry gives
// one amount, value × quantity (2.5 × 4 = 10). A second ItemNo in one item begins it again,
// flagged repeated, with a single End.
TEST(WalkQuoteItems, VisitsEachActedOnItemInTheMessagesOrder) {
    const struct {
        const char* name;
        const char* items;
        Lines seen;
    } cases[] = {
        {"an item nobody acted on is passed over",
         "<QuoteItem><ItemNo>1</ItemNo><Part><PartValue>5</PartValue></Part></QuoteItem>", {}},
        {"labour with its values, in order",
         "<QuoteItem><Changed/><ReportOn/><ItemNo>2</ItemNo><Description>Bonnet</Description>"
         "<RemoveReplace><HourlyRate>80</HourlyRate><Hours>1.5</Hours></RemoveReplace><Comment>ok</Comment>"
         "</QuoteItem>",
         {"item 2 C report", "script Bonnet", "<RemoveReplace", "HourlyRate 80", "Hours 1.5", ">RemoveReplace",
          "comment ok", "end"}},
        {"paint of another group",
         "<QuoteItem><Added/><ItemNo>3</ItemNo><PaintLabour><Hours>2</Hours>"
         "<OtherPaintGroup Value=' 2TONE '/></PaintLabour><Code>P1</Code></QuoteItem>",
         {"item 3 A opg", "<PaintLabour", "Hours 2", "OtherPaintGroup 2TONE", ">PaintLabour", "code P1", "end"}},
        {"a part and its source",
         "<QuoteItem><Deleted/><ItemNo>4</ItemNo><Part><PartValue>120.5</PartValue><PartQuantity>2</PartQuantity>"
         "<PartOrientation Value='Left'/><PartSource><Used/></PartSource></Part></QuoteItem>",
         {"item 4 D", "<Part", "PartValue 120.5", "PartQuantity 2", "PartOrientation Left", "PartSource Used",
          ">Part", "end"}},
        {"a sundry's value times its quantity; a miscellaneous item without one",
         "<QuoteItem><Added/><ItemNo>5</ItemNo><Sundry><SundryValue>2.5</SundryValue><Quantity>4</Quantity>"
         "</Sundry></QuoteItem><QuoteItem><Changed/><ItemNo>6</ItemNo><Miscellaneous/><Comment>blend in</Comment>"
         "</QuoteItem>",
         {"item 5 A", "<Sundry", "amount 10", ">Sundry", "end", "item 6 C blend", "<Miscellaneous", "amount none",
          ">Miscellaneous", "comment blend in", "end"}},
        {"a second ItemNo of the same item",
         "<QuoteItem><Added/><ItemNo>7</ItemNo><ItemNo>8</ItemNo></QuoteItem>",
         {"item 7 A", "item 8 A again", "end"}},
    };
    for (const auto& c : cases) {
        const xml::Document doc = Parse(c.items);
        // A fixture that does not parse stops the case here, instead of being reported as a walk
        // mismatch.
        ASSERT_TRUE(doc.IsLoaded()) << c.name;
        Recorder r;
        // The walk returns true when no Begin returned false.
        EXPECT_TRUE(WalkQuoteItems(doc, r)) << c.name;
        EXPECT_EQ(r.seen, c.seen) << c.name;
    }
}

// A Part, Code or read Comment that comes before the item's ItemNo throws Failure, and so does a
// Description in a Deleted item with no ItemNo at all. An item with neither an action nor a number
// passes without a throw.
TEST(WalkQuoteItems, APieceBeforeTheItemNoIsAFailure) {
    const struct {
        const char* items;
        bool comments;
        bool fails;
    } cases[] = {
        {"<QuoteItem><Added/><Part/><ItemNo>1</ItemNo></QuoteItem>", true, true},
        {"<QuoteItem><Changed/><Code>X</Code><ItemNo>1</ItemNo></QuoteItem>", true, true},
        {"<QuoteItem><Changed/><Comment>c</Comment><ItemNo>1</ItemNo></QuoteItem>", true, true},
        // A visitor that does not read comments is not stopped by one.
        {"<QuoteItem><Changed/><Comment>c</Comment><ItemNo>1</ItemNo></QuoteItem>", false, false},
        {"<QuoteItem><Deleted/><Description>d</Description></QuoteItem>", true, true},
        {"<QuoteItem><Description>no action, no number</Description></QuoteItem>", true, false},
    };
    for (const auto& c : cases) {
        const xml::Document doc = Parse(c.items);
        Recorder r;
        // Decides whether the Comment cases count as a piece read before the number.
        r.comments = c.comments;
        if (c.fails) {
            // The throw has to be Failure specifically, not just any exception.
            EXPECT_THROW(WalkQuoteItems(doc, r), Failure) << c.items;
        } else {
            EXPECT_NO_THROW(WalkQuoteItems(doc, r)) << c.items;
        }
    }
}

TEST(WalkQuoteItems, StopsWhenTheVisitorSaysSo) {
    const xml::Document doc = Parse(
        "<QuoteItem><Changed/><ItemNo>1</ItemNo><Code>A</Code></QuoteItem>"
        "<QuoteItem><Changed/><ItemNo>2</ItemNo><Code>B</Code></QuoteItem>"
        "<QuoteItem><Changed/><ItemNo>3</ItemNo></QuoteItem>");
    Recorder r;
    // Item 1 is visited in full. Only item 2's Begin line is recorded, with no code or end, and
    // item 3 is never reached. The walk then returns false.
    r.stopAt = 2;
    EXPECT_FALSE(WalkQuoteItems(doc, r));
    EXPECT_EQ(r.seen, (Lines{"item 1 C", "code A", "end", "item 2 C"}));
}

}  // namespace
}  // namespace doz::qml_in
