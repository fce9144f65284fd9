/*
 * Tests for LoadQml, which reads a message file, finds its DTD in a given folder through a
 * DtdCache, validates the message, and returns a LoadResult. The result holds either a Document or
 * a LoadFailure with a kind, a fixed text, a reason, the file URL and an error code. Failures fall
 * into three kinds, and the failure-type table checks each with its text and code. Other tests
 * cover the reason's wording, the formatted failure message, how the DTD file is looked up, a
 * broken DTD, and when cached DTDs are parsed again.
 */
#include "xml/load_qml.h"

#include <gtest/gtest.h>

#include "qml_home.h"

namespace doz::xml::test {
namespace {

// The codes the failure must carry for a missing DTD folder and a missing DTD file. They are only
// compared, never interpreted.
constexpr long kPathNotFound = -2147024893;    // 0x80070003
constexpr long kObjectNotFound = -2146697210;  // 0x800C0006

TEST(LoadQml, AValidMessageLoads) {
    QmlHome home;
    LoadResult result = home.Load(SmallMessage());
    ASSERT_TRUE(result.Ok()) << result.failure->reason;
    EXPECT_TRUE(result.document.IsLoaded());
    EXPECT_EQ(result.document.GetNodeText("QuoteNo"), "10052");
}

TEST(LoadQml, FailuresAreToldApart) {
    const std::string body =
        "<QML_Test><Version><TimeStamp>20261213 14:05</TimeStamp><MessageNo>4</MessageNo></Version>"
        "<Header><QuoteNo>10052</QuoteNo></Header></QML_Test>";
    const struct {
        const char* what;
        bool dtdFolder;
        std::string text;
        LoadFailureKind kind;
    } cases[] = {
        {"DTD folder missing", false, SmallMessage(), LoadFailureKind::DtdDirectoryMissing},
        {"DTD folder missing, rest of the file broken too", false, kTestDocType + "<QML_Test><Version>",
         LoadFailureKind::DtdDirectoryMissing},
        {"DTD file missing", true, SmallMessage(R"(<!DOCTYPE QML_Test SYSTEM "../DTD/QML_Other_1.0.dtd">)"),
         LoadFailureKind::DtdFileMissing},
        {"not well-formed", true, kTestDocType + "<QML_Test><Version></QML_Test>", LoadFailureKind::XmlErrors},
        {"not valid against the DTD", true,
         kTestDocType + "<QML_Test><Header><QuoteNo>1</QuoteNo></Header></QML_Test>", LoadFailureKind::XmlErrors},
        {"undeclared element", true,
         kTestDocType + "<QML_Test><Version><TimeStamp/><MessageNo/><Extra/></Version><Header><QuoteNo/></Header>"
                        "</QML_Test>",
         LoadFailureKind::XmlErrors},
        {"root is not the document type's", true,
         R"(<!DOCTYPE QML_Test SYSTEM "../DTD/QML_Test_1.0.dtd"><Header><QuoteNo>1</QuoteNo></Header>)",
         LoadFailureKind::XmlErrors},
        {"no document type", true, body, LoadFailureKind::XmlErrors},
        {"document type without a DTD", true, "<!DOCTYPE QML_Test>" + body, LoadFailureKind::XmlErrors},
        {"entity nobody declared", true, SmallMessage(kTestDocType, "&nbsp;10052"), LoadFailureKind::XmlErrors},
        {"not UTF-8", true, SmallMessage(kTestDocType, "Caf\xE9"), LoadFailureKind::XmlErrors},
        {"empty file", true, "", LoadFailureKind::XmlErrors},
    };
    // Indexed by the kind's integer value, so the order here must follow the order of
    // LoadFailureKind.
    const char* texts[] = {"DTD DIRECTORY does not exist", "DTD FILE does not exist", "XML file has errors"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QmlHome home;
        // QmlHome always writes the DTD folder, so the folder-missing cases delete it after
        // construction.
        if (!c.dtdFolder) std::filesystem::remove_all(home.DtdFolderPath());
        testing::internal::CaptureStderr();
        const LoadResult result = home.Load(c.text);
        // Captured stderr must stay empty: load errors reach the caller through the failure only.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // libxml2 prints nothing
        ASSERT_FALSE(result.Ok());
        EXPECT_FALSE(result.document.IsLoaded());
        const LoadFailure& failure = *result.failure;
        EXPECT_EQ(failure.kind, c.kind);
        EXPECT_EQ(failure.text, texts[static_cast<int>(c.kind)]);
        EXPECT_FALSE(failure.reason.empty());
        EXPECT_EQ(failure.url, "file://" + home.MessagePath().string());
        switch (c.kind) {
            case LoadFailureKind::DtdDirectoryMissing: EXPECT_EQ(failure.errorCode, kPathNotFound); break;
            case LoadFailureKind::DtdFileMissing: EXPECT_EQ(failure.errorCode, kObjectNotFound); break;
            // A general XML error may carry any code except zero and the two reserved for missing
            // DTDs.
            case LoadFailureKind::XmlErrors:
                EXPECT_NE(failure.errorCode, 0);
                EXPECT_NE(failure.errorCode, kPathNotFound);
                EXPECT_NE(failure.errorCode, kObjectNotFound);
                break;
        }
    }
}

TEST(LoadQml, TheReasonSaysWhatIsWrongAndWhere) {
    QmlHome home;
    const LoadResult result = home.Load(kTestDocType + "\n<QML_Test>\n<Version>\n</QML_Test>\n");
    ASSERT_FALSE(result.Ok());
    EXPECT_NE(result.failure->reason.find("Version"), std::string::npos) << result.failure->reason;
    EXPECT_NE(result.failure->reason.find("(line 4)"), std::string::npos) << result.failure->reason;
}

TEST(LoadQml, FailureMessageShowsCodeReasonAndFile) {
    QmlHome home;
    std::filesystem::remove_all(home.DtdFolderPath());
    // The space in the file name is written as "%20" in the URL.
    const LoadResult result = home.Load(SmallMessage(), "Q 10052.xml");
    ASSERT_FALSE(result.Ok());
    const std::string url = "file://" + home.HomePath().string() + "/unread/Q%2010052.xml";
    EXPECT_EQ(result.failure->url, url);
    // The message joins the fixed text, a blank line, the code, the reason and the URL with CR LF
    // line ends.
    EXPECT_EQ(FailureMessage(*result.failure), "DTD DIRECTORY does not exist\r\n\r\nError Code: -2147024893\r\n"
                                               "Error Message: " + result.failure->reason + "\r\nXML File: " + url);
}

TEST(LoadQml, TheDtdIsFoundByTheLastSegmentOfItsNameIgnoringCase) {
    // Only the last segment of the system name is used, matched regardless of case. The directory
    // part, backslashes and letter case therefore make no difference.
    const char* docTypes[] = {
        R"(<!DOCTYPE QML_Test SYSTEM "QML_Test_1.0.dtd">)",
        R"(<!DOCTYPE QML_Test SYSTEM "../../elsewhere/QML_Test_1.0.dtd">)",
        R"(<!DOCTYPE QML_Test SYSTEM "..\DTD\QML_Test_1.0.dtd">)",
        R"(<!DOCTYPE QML_Test SYSTEM "../DTD/qml_test_1.0.DTD">)",
    };
    for (const char* docType : docTypes) {
        QmlHome home;
        const LoadResult result = home.Load(SmallMessage(docType));
        EXPECT_TRUE(result.Ok()) << docType << ": " << result.failure->reason;
    }
}

TEST(LoadQml, ADtdOfOursThatIsBrokenFailsTheLoad) {
    QmlHome home;
    // The DTD is cut short, and the reason names the DTD file, so a broken DTD is told apart from
    // a broken message.
    doz::test::WriteFile(home.DtdFolderPath() / "QML_Test_1.0.dtd", "<!ELEMENT QML_Test (Version>");
    const LoadResult result = home.Load(SmallMessage());
    ASSERT_FALSE(result.Ok());
    EXPECT_EQ(result.failure->text, "XML file has errors");
    EXPECT_NE(result.failure->reason.find("QML_Test_1.0.dtd"), std::string::npos) << result.failure->reason;
}

// The cache keeps a DTD while its file's time and size stay as they were.
TEST(DtdCache, ADtdIsParsedOnceAndAgainWhenItsFileChanges) {
    QmlHome home;
    const auto dtdFile = home.DtdFolderPath() / "QML_Test_1.0.dtd";
    ASSERT_TRUE(home.Load(SmallMessage()).Ok());

    // Same size and time, but no longer accepting any Header: still the DTD parsed first.
    std::string stricter = kTestDtd;
    // "QuoteNo," and "Nothing," are both 8 characters, so the edited DTD already has the original
    // size. The resize pads it with blanks in case it were shorter.
    const std::string header = "<!ELEMENT Header (QuoteNo,";
    stricter.replace(stricter.find(header), header.size(), "<!ELEMENT Header (Nothing,");
    stricter.resize(kTestDtd.size(), ' ');
    ASSERT_EQ(stricter.size(), kTestDtd.size());
    // The write changes the file's time, so the old time is put back to make the file look
    // unchanged to the cache.
    const auto time = std::filesystem::last_write_time(dtdFile);
    doz::test::WriteFile(dtdFile, stricter);
    std::filesystem::last_write_time(dtdFile, time);
    // This still loads because the cache keeps the first DTD, which allows QuoteNo.
    EXPECT_TRUE(home.Load(SmallMessage()).Ok());

    // Moving the time on by two seconds makes the cache parse the file again. The stricter DTD now
    // rejects a Header that starts with QuoteNo.
    std::filesystem::last_write_time(dtdFile, time + std::chrono::seconds(2));
    const LoadResult changed = home.Load(SmallMessage());
    ASSERT_FALSE(changed.Ok());
    EXPECT_EQ(changed.failure->text, "XML file has errors");

    // A second cache knows nothing of the first.
    DtdCache other;
    // A fresh cache parses the stricter file from disk, so the same message fails.
    EXPECT_FALSE(LoadQml(home.MessagePath().string(), home.DtdFolder(), other).Ok());
}

TEST(LoadQml, AFileThatCannotBeReadHasErrors) {
    QmlHome home;
    DtdCache dtds;
    // A message file that cannot be read gets no kind of its own: it is reported as a general XML
    // error with a reason.
    const LoadResult result = LoadQml(home.MessagePath("missing.xml").string(), home.DtdFolder(), dtds);
    ASSERT_FALSE(result.Ok());
    EXPECT_EQ(result.failure->text, "XML file has errors");
    EXPECT_FALSE(result.failure->reason.empty());
}

}  // namespace
}  // namespace doz::xml::test
