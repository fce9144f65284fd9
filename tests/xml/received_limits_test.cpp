/*
 * Tests that LoadQml enforces ReceivedLimits, the byte size, the element count and the attributes
 * on one element, and that it refuses undeclared names and internal subsets that declare anything.
 * Each case writes a message into a fresh QmlHome and loads it, then checks Ok() and the failure's
 * text and reason. The case tables pair an input with the outcome it must give, and SCOPED_TRACE
 * labels any failure with its case.
 */
#include <gtest/gtest.h>

#include "qml_home.h"
#include "support/temp_dir.h"
#include "xml/load_qml.h"

namespace doz::xml::test {
namespace {

// Each call overwrites the home's message file, so one home can load the same text again under
// other limits, as the first test does.
LoadResult LoadWith(QmlHome& home, const std::string& text, const ReceivedLimits& limits) {
    doz::test::WriteFile(home.MessagePath(), text);
    return LoadQml(home.MessagePath().string(), home.DtdFolder(), home.Dtds(), nullptr, limits);
}

// The small message with more after its quote number.
std::string WithHeader(const std::string& more) {
    std::string text = SmallMessage();
    // The text goes just before the closing Header tag; if SmallMessage had no such tag, find
    // would return npos and insert would throw std::out_of_range.
    text.insert(text.find("</Header>"), more);
    return text;
}

// Gives a printable string for failure output even when the load succeeded, since failure is only
// read when Ok() is false.
std::string Reason(const LoadResult& result) { return result.Ok() ? "loaded" : result.failure->reason; }

// Each limit takes a file exactly at it and refuses one just past it, naming the setting.
TEST(ReceivedLimits, EachLimitHoldsAtItsValueAndRefusesJustPastIt) {
    const std::string message = SmallMessage();  // six elements
    const std::string oneAttribute = WithHeader("<QuoteStatus Value=\"A\"/>");
    const struct {
        const char* what;
        std::string text;
        // In every row the braces give bytes, elements, then attributes on one element, as the
        // setting named in each row shows.
        ReceivedLimits at, past;
        const char* setting;
    } cases[] = {
        {"size", message, {message.size(), 1000, 64}, {message.size() - 1, 1000, 64}, "MaxMessageBytes"},
        {"elements", message, {1 << 20, 6, 64}, {1 << 20, 5, 64}, "MaxMessageElements"},
        {"attributes on one element", oneAttribute, {1 << 20, 1000, 1}, {1 << 20, 1000, 0}, "MaxMessageAttributes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QmlHome home;
        // The streamed message loads a second time to get the reason; gtest only evaluates it when
        // the expectation fails.
        EXPECT_TRUE(LoadWith(home, c.text, c.at).Ok()) << Reason(LoadWith(home, c.text, c.at));
        const LoadResult past = LoadWith(home, c.text, c.past);
        ASSERT_FALSE(past.Ok());
        EXPECT_EQ(past.failure->text, "XML file has errors");
        // The reason must name the setting in the form "(setting Name)", so the user knows which
        // limit refused the file.
        EXPECT_NE(past.failure->reason.find(std::string("(setting ") + c.setting + ")"), std::string::npos)
            << past.failure->reason;
    }
    QmlHome home;
    // oneAttribute has seven elements (the six plus QuoteStatus) and one attribute, and the size
    // is its exact length, so all three limits sit exactly at their values together.
    EXPECT_TRUE(LoadWith(home, oneAttribute, {oneAttribute.size(), 7, 1}).Ok()) << "all three at once";
}

// The attributes are counted before parsing, never fewer than there are: an '=' in a
// quoted value or in text is not an attribute, and a tag ends at a '<' even inside a value.
TEST(ReceivedLimits, AttributesAreCountedByTheirEqualsSignsOutsideQuotes) {
    const struct {
        const char* what;
        std::string status;
        bool refused;
    } cases[] = {
        {"equals signs inside the value", R"(<QuoteStatus Value="a=b=c='d'"/>)", false},
        {"a greater-than sign inside the value", R"(<QuoteStatus Value="a>b" />)", false},
        {"equals signs in text and a comment", R"(<QuoteStatus Value="A"/><!-- a= b= c= -->)", false},
        {"two attributes", R"(<QuoteStatus Value="A" Value2='B'/>)", true},
        {"a second attribute after a value cut by a tag", R"(<QuoteStatus Value="A<x a='1' b='2'>"/>)", true},
    };
    // The same in UTF-16, which libxml2 reads too.
    auto utf16 = [](const std::string& text) {
        std::string wide = "\xFF\xFE";
        // Each byte is followed by a zero byte, which gives little-endian UTF-16 only for ASCII
        // text, as every case here is.
        for (char c : text) wide += std::string{c, '\0'};
        return wide;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QmlHome home;
        // With one attribute allowed, the last case is refused because the tag ends at the '<'
        // inside the value, and the counter then finds a and b on the next tag.
        const LoadResult wide = LoadWith(home, utf16(WithHeader(c.status)), {1 << 20, 100, 1});
        if (c.refused) EXPECT_NE(Reason(wide).find("MaxMessageAttributes"), std::string::npos) << Reason(wide);
        else EXPECT_TRUE(wide.Ok()) << Reason(wide);
        const LoadResult result = LoadWith(home, WithHeader(c.status), {1 << 20, 100, 1});
        if (c.refused) EXPECT_NE(Reason(result).find("MaxMessageAttributes"), std::string::npos) << Reason(result);
        else EXPECT_TRUE(result.Ok()) << Reason(result);
    }
}

// A name the DTD does not declare ends the load where it stands, however many follow,
// and validation stops at its first error.
TEST(ReceivedLimits, TheFirstUnknownNameOrInvalidElementIsTheReason) {
    std::string manyUnknown, manyInvalid;
    // Twenty thousand of each, yet the expected reason names only the first, so the load must stop
    // there and not gather a reason for each.
    for (int i = 0; i < 20000; ++i) {
        manyUnknown += "<Stranger/>";
        manyInvalid += "<QuoteStatus/>";
    }
    const struct {
        const char* what;
        // The text closes QuoteNo early, adds the elements and opens a new QuoteNo, so the closing
        // tag that SmallMessage adds still matches.
        std::string quoteNo;
        const char* reason;
    } cases[] = {
        {"an undeclared element", "10052</QuoteNo>" + manyUnknown + "<QuoteNo>",
         "No declaration for element Stranger in QML_Test_1.0.dtd (line 2)"},
        {"an undeclared attribute", "10052</QuoteNo><QuoteStatus Value=\"A\" Extra=\"x\"/><QuoteNo>",
         "No declaration for attribute Extra of element QuoteStatus in QML_Test_1.0.dtd (line 2)"},
        {"many declared elements, each invalid", "10052</QuoteNo>" + manyInvalid + "<QuoteNo>",
         "Element Header content does not follow the DTD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QmlHome home;
        // Default limits, so these refusals come from the DTD and not from a received limit.
        const LoadResult result = LoadWith(home, SmallMessage(kTestDocType, c.quoteNo), {});
        ASSERT_FALSE(result.Ok());
        // rfind from position 0 checks that the reason starts with the expected text; only 200
        // characters are printed, since a reason may be long.
        EXPECT_EQ(result.failure->reason.rfind(c.reason, 0), 0u) << result.failure->reason.substr(0, 200);
    }
}

// A document type may hold an internal subset only when it declares nothing.
TEST(ReceivedLimits, AnInternalSubsetThatDeclaresAnythingIsRefused) {
    // The DOCTYPE is left open, so each case appends its subset and then the closing '>'.
    const std::string system = R"(<!DOCTYPE QML_Test SYSTEM "../DTD/QML_Test_1.0.dtd")";
    const struct {
        const char* subset;
        bool loads;
    } cases[] = {
        {"", true},
        {" []", true},
        {" [ <!-- a comment --> ]", true},
        {" [ <?note a processing instruction?> ]", true},
        {" [ <!ELEMENT Extra ANY> ]", false},
        {" [ <!ATTLIST QuoteNo Extra CDATA #IMPLIED> ]", false},
        {" [ <!ENTITY name \"text\"> ]", false},
        {" [ <!ENTITY % name \"text\"> ]", false},
        {" [ <!NOTATION name SYSTEM \"x\"> ]", false},
        {" [ %undeclared; ]", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subset);
        QmlHome home;
        const LoadResult result = home.Load(SmallMessage(system + c.subset + ">"));
        EXPECT_EQ(result.Ok(), c.loads) << Reason(result);
    }
}

}  // namespace
}  // namespace doz::xml::test
