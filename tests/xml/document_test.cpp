/*
 * Tests for reading a Document and its Nodes from a message that QmlHome loads and validates. The
 * fixture loads the same message before each test and moves the parsed document out of the
 * LoadResult. Lookups by name go through the Get* readers, which return plain strings, while Root,
 * First, Elements and Children return Nodes for walking the tree. Edge cases cover a
 * default-constructed document, namespace-prefixed names, and a Node that stays usable after its
 * document is moved.
 */
#include "xml/document.h"

#include <gtest/gtest.h>

#include "qml_home.h"

namespace doz::xml::test {
namespace {

// Written as our own outgoing files are: CR LF, TABs, blanks around the equals sign.
const std::string kMessage = kTestDocType + "\r\n"
    "<QML_Test>\r\n"
    "\t<Version>\r\n"
    "\t\t<TimeStamp>20261213 14:05</TimeStamp>\r\n"
    "\t\t<MessageNo>4</MessageNo>\r\n"
    "\t</Version>\r\n"
    "\t<Header>\r\n"
    "\t\t<QuoteNo>10052</QuoteNo>\r\n"
    "\t\t<QuoteStatus Value = \"Authorised\"/>\r\n"
    "\t\t<AssessmentDate Value = \"13/12/2026\"/>\r\n"
    "\t\t<Severity Value = \"Severity High\"/>\r\n"
    "\t\t<Remark Value = \"  value Value  \"/>\r\n"
    "\t\t<Ratio Value = \"1/2=half\"/>\r\n"
    "\t\t<Owner Value = \"Smith &amp; Sons\"/>\r\n"
    "\t</Header>\r\n"
    "\t<Item><Description>Bumper bar</Description><Comment/></Item>\r\n"
    "\t<Item><Description>Caf&#233; door</Description></Item>\r\n"
    "\t<Item><Description>Door, front</Description></Item>\r\n"
    "</QML_Test>\r\n";

// Loads kMessage once per test, so every TEST_F reads the same parsed tree.
class DocumentTest : public ::testing::Test {
protected:
    void SetUp() override {
        LoadResult result = home_.Load(kMessage);
        // Failing here ends the test before doc_ is used. The streamed reason is evaluated only on
        // failure, when failure is set.
        ASSERT_TRUE(result.Ok()) << result.failure->reason;
        doc_ = std::move(result.document);
    }

    QmlHome home_;
    Document doc_;
};

// GetNodeValue reads the first matching element's serialized markup and deletes the listed pieces.
// For example, the Severity markup loses its own name, "Value", the slash, the equals sign and the
// quotes, leaving "High".
TEST_F(DocumentTest, GetNodeValueStripsTheMarkup) {
    const struct {
        const char* name;
        const char* expected;
    } cases[] = {
        {"QuoteStatus", "Authorised"},
        {"AssessmentDate", "13122026"},    // a date loses its slashes
        {"Severity", "High"},              // the element's own name goes from the value too
        {"Remark", "value"},               // so does "Value", matched with its case; blanks trimmed
        {"Ratio", "12half"},               // and "/" and "="
        {"Owner", "Smith &amp; Sons"},     // taken from markup, so escapes stay
        {"QuoteNo", "10052"},              // an element with text gives its text
        {"NoSuchElement", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(doc_.GetNodeValue(c.name), c.expected) << c.name;
    }
}

TEST_F(DocumentTest, GetNodeTextReadsTheFirstElement) {
    // GetNodeText returns the first match's text. An empty element and a missing name both give
    // "".
    EXPECT_EQ(doc_.GetNodeText("TimeStamp"), "20261213 14:05");
    EXPECT_EQ(doc_.GetNodeText("Description"), "Bumper bar");
    EXPECT_EQ(doc_.GetNodeText("Comment"), "");
    EXPECT_EQ(doc_.GetNodeText("NoSuchElement"), "");
    // An element's text takes in everything inside it; line ends are LF once parsed.
    EXPECT_EQ(doc_.GetNodeText("Version"), "\n\t\t20261213 14:05\n\t\t4\n\t");
}

TEST_F(DocumentTest, GetNodeListJoinsEveryTextWithCommas) {
    // Texts are joined with bare commas, and commas inside a text are kept. Three items therefore
    // give a string holding three commas. The numeric character reference comes back as UTF-8
    // bytes.
    EXPECT_EQ(doc_.GetNodeList("Description"), "Bumper bar,Caf\xC3\xA9 door,Door, front");
    EXPECT_EQ(doc_.GetNodeList("QuoteNo"), "10052");
    EXPECT_EQ(doc_.GetNodeList("NoSuchElement"), "");
}

TEST_F(DocumentTest, GetNodeXMLGivesTheFirstElementsMarkup) {
    // The markup is serialized again, not copied: the blanks around the equals sign in the source
    // are gone. Only the first Item is returned.
    EXPECT_EQ(doc_.GetNodeXML("QuoteStatus"), "<QuoteStatus Value=\"Authorised\"/>");
    EXPECT_EQ(doc_.GetNodeXML("Item"), "<Item><Description>Bumper bar</Description><Comment/></Item>");
    EXPECT_EQ(doc_.GetNodeXML("NoSuchElement"), "");
}

TEST_F(DocumentTest, RootIsTheDocumentElementWithoutTheDocumentType) {
    // Root is the document element: its markup starts at the opening tag, ends with the closing
    // tag, and has no DOCTYPE.
    const Node root = doc_.Root();
    EXPECT_EQ(root.BaseName(), "QML_Test");
    const std::string markup = root.Markup();
    EXPECT_EQ(markup.rfind("<QML_Test>\n\t<Version>\n", 0), 0u) << markup;
    // The last 12 characters are one LF plus the 11-character closing tag.
    EXPECT_EQ(markup.substr(markup.size() - 12), "\n</QML_Test>");
    EXPECT_EQ(markup.find("DOCTYPE"), std::string::npos);
    EXPECT_NE(markup.find("<Description>Caf\xC3\xA9 door</Description>"), std::string::npos);
}

TEST_F(DocumentTest, ItemsAreReadChildByChild) {
    // Elements collects every match in document order. Children lists the element's child elements
    // by name.
    const std::vector<Node> items = doc_.Elements("Item");
    ASSERT_EQ(items.size(), 3u);
    std::vector<std::string> names;
    for (const Node& child : items[0].Children()) names.push_back(child.Name());
    EXPECT_EQ(names, (std::vector<std::string>{"Description", "Comment"}));
    EXPECT_EQ(items[1].Children().at(0).Text(), "Caf\xC3\xA9 door");
    EXPECT_EQ(items[2].Markup(), "<Item><Description>Door, front</Description></Item>");

    const Node header = doc_.First("Header");
    EXPECT_EQ(header.Elements("QuoteNo").at(0).Text(), "10052");
    // A Node's Elements searches only inside that node, so the Header finds no Description even
    // though the document has three.
    EXPECT_TRUE(header.Elements("Description").empty());  // only inside the element
    // First on an unknown name returns a Node that tests false.
    EXPECT_FALSE(doc_.First("NoSuchElement"));
}

TEST(EmptyDocument, ReadsAsEmpty) {
    // A default Document holds no tree: Root is false, and every reader gives an empty string or
    // an empty list.
    const Document doc;
    EXPECT_FALSE(doc.Root());
    EXPECT_EQ(doc.Root().Markup(), "");
    EXPECT_EQ(doc.GetNodeXML("QuoteNo"), "");
    EXPECT_EQ(doc.GetNodeText("QuoteNo"), "");
    EXPECT_EQ(doc.GetNodeValue("QuoteNo"), "");
    EXPECT_EQ(doc.GetNodeList("QuoteNo"), "");
    EXPECT_TRUE(doc.Elements("QuoteNo").empty());
}

TEST(PrefixedDocument, BaseNameDropsThePrefixAndReadersMatchNamesAsWritten) {
    QmlHome home;
    // The DTD declares the prefixed names, so a document that uses the prefix validates.
    doz::test::WriteFile(home.DtdFolderPath() / "QML_Prefixed.dtd",
                         "<!ELEMENT q:QML_Test (q:QuoteNo)>\n"
                         "<!ATTLIST q:QML_Test xmlns:q CDATA #FIXED \"urn:qml\">\n"
                         "<!ELEMENT q:QuoteNo (#PCDATA)>\n");
    LoadResult result = home.Load("<!DOCTYPE q:QML_Test SYSTEM \"QML_Prefixed.dtd\">\n"
                                  "<q:QML_Test xmlns:q=\"urn:qml\"><q:QuoteNo>7</q:QuoteNo></q:QML_Test>\n");
    ASSERT_TRUE(result.Ok()) << result.failure->reason;
    EXPECT_EQ(result.document.Root().BaseName(), "QML_Test");
    EXPECT_EQ(result.document.Root().Name(), "q:QML_Test");
    // Lookups match the name as written, prefix included. The bare name finds nothing.
    EXPECT_EQ(result.document.GetNodeText("q:QuoteNo"), "7");
    EXPECT_EQ(result.document.GetNodeText("QuoteNo"), "");
}

TEST(DocumentMove, TheDocumentTravelsWithItsNodes) {
    QmlHome home;
    LoadResult result = home.Load(SmallMessage());
    ASSERT_TRUE(result.Ok());
    // The Node is taken before the move and still reads its text afterwards. The moved-from
    // document reports that it is not loaded.
    const Node quoteNo = result.document.First("QuoteNo");
    Document kept = std::move(result.document);
    EXPECT_FALSE(result.document.IsLoaded());
    EXPECT_EQ(quoteNo.Text(), "10052");
    EXPECT_EQ(kept.GetNodeText("QuoteNo"), "10052");
}

}  // namespace
}  // namespace doz::xml::test
