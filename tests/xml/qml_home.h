/*
 * Shared fixtures for the XML tests: the test DTD, the document-type line that points at it, a
 * small message built from both, and QmlHome. QmlHome owns a temporary folder and one DtdCache.
 * Every Load writes the message text under the folder and calls LoadQml with that folder's DTD
 * path and the same cache, so loads on one home share parsed DTDs.
 */
#pragma once
// A home folder with a DTD folder holding one small test DTD, and received messages
// written into its unread folder and loaded from there.
#include <string>

#include "support/temp_dir.h"
#include "xml/dtd_cache.h"
#include "xml/load_qml.h"

namespace doz::xml::test {

// Header must start with QuoteNo, and Item may be absent, so the smallest valid message holds
// Version and one QuoteNo. The cache test edits the Header line in place.
inline const std::string kTestDtd = R"(<!ELEMENT QML_Test (Version, Header, Item*)>
<!ELEMENT Version (TimeStamp, MessageNo)>
<!ELEMENT TimeStamp (#PCDATA)>
<!ELEMENT MessageNo (#PCDATA)>
<!ELEMENT Header (QuoteNo, QuoteStatus?, AssessmentDate?, Severity?, Remark?, Ratio?, Owner?)>
<!ELEMENT QuoteNo (#PCDATA)>
<!ELEMENT QuoteStatus EMPTY>
<!ATTLIST QuoteStatus Value CDATA #REQUIRED>
<!ELEMENT AssessmentDate EMPTY>
<!ATTLIST AssessmentDate Value CDATA #REQUIRED>
<!ELEMENT Severity EMPTY>
<!ATTLIST Severity Value CDATA #REQUIRED>
<!ELEMENT Remark EMPTY>
<!ATTLIST Remark Value CDATA #REQUIRED>
<!ELEMENT Ratio EMPTY>
<!ATTLIST Ratio Value CDATA #REQUIRED>
<!ELEMENT Owner EMPTY>
<!ATTLIST Owner Value CDATA #REQUIRED>
<!ELEMENT Item (Description, Comment?)>
<!ELEMENT Description (#PCDATA)>
<!ELEMENT Comment (#PCDATA)>
)";

// The relative directory in the system name plays no part: the DTD is found by the last segment
// alone.
inline const std::string kTestDocType = R"(<!DOCTYPE QML_Test SYSTEM "../DTD/QML_Test_1.0.dtd">)";

// The smallest message the test DTD accepts, after a document-type line.
inline std::string SmallMessage(const std::string& docType = kTestDocType, const std::string& quoteNo = "10052") {
    // The quote number is inserted unescaped, so tests can slip in undeclared entities or bytes
    // that are not UTF-8. The message uses CR LF line ends.
    return docType + "\r\n<QML_Test><Version><TimeStamp>20261213 14:05</TimeStamp><MessageNo>4</MessageNo></Version>"
                     "<Header><QuoteNo>" +
           quoteNo + "</QuoteNo></Header></QML_Test>\r\n";
}

class QmlHome {
public:
    // Writes the DTD on construction, so every new home starts with a valid DTD folder.
    QmlHome() { doz::test::WriteFile(DtdFolderPath() / "QML_Test_1.0.dtd", kTestDtd); }

    std::filesystem::path Root() const { return dir_.Path(); }
    std::filesystem::path HomePath() const { return dir_ / "home"; }
    std::filesystem::path DtdFolderPath() const { return HomePath() / "DTD"; }
    // LoadQml takes the folder as a string ending in "/".
    std::string DtdFolder() const { return DtdFolderPath().string() + "/"; }
    std::filesystem::path MessagePath(const std::string& name = "Q_10052_004.xml") const {
        return HomePath() / "unread" / name;
    }
    DtdCache& Dtds() { return dtds_; }

    // Each call overwrites the message at the same path unless a name is given. It returns
    // whatever LoadQml reports, using this home's own cache.
    LoadResult Load(const std::string& text, const std::string& name = "Q_10052_004.xml") {
        doz::test::WriteFile(MessagePath(name), text);
        return LoadQml(MessagePath(name).string(), DtdFolder(), dtds_);
    }

private:
    doz::test::TempDir dir_;
    DtdCache dtds_;
};

}  // namespace doz::xml::test
