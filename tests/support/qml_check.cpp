#include "support/qml_check.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/valid.h>

#include <cstdarg>
#include <cstdio>

#include "support/temp_dir.h"

namespace doz::test {

namespace {
void Collect(void* ctx, const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    *static_cast<std::string*>(ctx) += buf;
}
}  // namespace

void ExpectValidQml(const std::string& file) {
    const std::string text = ReadFile(file);
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), file.c_str(), nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    ASSERT_NE(doc, nullptr) << file << " is not well-formed";
    const xmlDtd* internal = xmlGetIntSubset(doc);
    ASSERT_NE(internal, nullptr) << file << " has no document type";
    const std::string dtd = std::string(DOZ_SOURCE_DIR) + "/data/dtd/" + reinterpret_cast<const char*>(internal->name) +
                            "_2.03.dtd";
    xmlDtdPtr parsed = xmlParseDTD(nullptr, reinterpret_cast<const xmlChar*>(dtd.c_str()));
    if (!parsed) {
        xmlFreeDoc(doc);
        FAIL() << "no DTD " << dtd;
    }
    std::string errors;
    xmlValidCtxtPtr ctxt = xmlNewValidCtxt();
    ctxt->userData = &errors;
    ctxt->error = Collect;
    ctxt->warning = Collect;
    const int ok = xmlValidateDtd(ctxt, doc, parsed);
    xmlFreeValidCtxt(ctxt);
    xmlFreeDtd(parsed);
    xmlFreeDoc(doc);
    EXPECT_EQ(ok, 1) << file << ": " << errors;
}

}  // namespace doz::test
