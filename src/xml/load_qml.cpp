#include "xml/load_qml.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <unordered_set>
#include <utility>

#include <libxml/SAX2.h>
#include <libxml/encoding.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/valid.h>

#include "core/digest.h"
#include "core/text.h"
#include "xml/parse_guard.h"

namespace doz::xml {

namespace {

namespace fs = std::filesystem;

// What the host's parser answered for a missing DTD folder (path not found) and a
// missing DTD file (object not found); the detailed message shows them.
constexpr long kPathNotFound = static_cast<std::int32_t>(0x80070003u);
constexpr long kObjectNotFound = static_cast<std::int32_t>(0x800C0006u);

std::string_view View(const xmlChar* s) {
    return s != nullptr ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

std::string FailureText(LoadFailureKind kind) {
    switch (kind) {
        case LoadFailureKind::DtdDirectoryMissing: return "DTD DIRECTORY does not exist";
        case LoadFailureKind::DtdFileMissing: return "DTD FILE does not exist";
        case LoadFailureKind::XmlErrors: break;
    }
    return "XML file has errors";
}

LoadResult Failed(LoadFailureKind kind, long code, std::string reason, const std::string& url) {
    LoadResult result;
    result.failure = LoadFailure{kind, FailureText(kind), code, std::move(reason), url};
    return result;
}

LoadResult Failed(const XmlProblem& problem, const std::string& url) {
    return Failed(LoadFailureKind::XmlErrors, problem.code, problem.Reason(), url);
}

bool IsUrlSafe(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::string_view("/-._~!$&'()*+,;=:@").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string FileUrl(const std::string& file) {
    std::error_code ec;
    fs::path absolute = fs::absolute(file, ec);
    const std::string path = ec ? file : absolute.lexically_normal().string();
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : path) {
        if (IsUrlSafe(c)) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 15];
        }
    }
    return url;
}

bool IsFileNameCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

// The DTD a document type asks for: the last segment of its system name. A name that
// is absolute or a URL points somewhere that is never ours, and a segment that is not
// a plain file name cannot name a file in the DTD folder.
std::optional<std::string> DtdFileName(std::string_view systemId) {
    if (systemId.empty() || systemId.front() == '/' || systemId.front() == '\\' ||
        systemId.find(':') != std::string_view::npos) {
        return std::nullopt;
    }
    const auto cut = systemId.find_last_of("/\\");
    const std::string_view name = cut == std::string_view::npos ? systemId : systemId.substr(cut + 1);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    for (char c : name) {
        if (!IsFileNameCharacter(c)) return std::nullopt;
    }
    return std::string(name);
}

// File names match ignoring case, as they do on the senders' systems.
std::optional<fs::path> FindInFolder(const fs::path& folder, const std::string& name) {
    std::error_code ec;
    if (fs::is_regular_file(folder / name, ec)) return folder / name;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (EqualsIgnoreCase(it->path().filename().string(), name) && it->is_regular_file(ec)) return it->path();
    }
    return std::nullopt;
}

int LineAt(std::string_view bytes, std::size_t offset) {
    return 1 + static_cast<int>(std::count(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

std::string LimitText(std::string_view what, std::uintmax_t limit, std::string_view setting,
                      std::string_view unit = "") {
    return std::string(what) + " " + std::to_string(limit) + std::string(unit) + " (setting " + std::string(setting) +
           ")";
}

bool MayStartName(unsigned char c) {
    return c == ':' || c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0x80;
}

// A copy in UTF-8 of a document in an encoding whose '<' is not the byte '<' (UTF-16,
// UCS-4, EBCDIC), which libxml2 reads as well; none for any other document. Where the
// conversion stops, at bytes that are not of the encoding, so would the parser.
std::optional<std::string> Utf8Copy(std::string_view bytes) {
    if (bytes.size() < 4) return std::nullopt;
    const xmlCharEncoding encoding = xmlDetectCharEncoding(reinterpret_cast<const xmlChar*>(bytes.data()), 4);
    switch (encoding) {
        case XML_CHAR_ENCODING_UTF16LE:
        case XML_CHAR_ENCODING_UTF16BE:
        case XML_CHAR_ENCODING_UCS4LE:
        case XML_CHAR_ENCODING_UCS4BE:
        case XML_CHAR_ENCODING_UCS4_2143:
        case XML_CHAR_ENCODING_UCS4_3412:
        case XML_CHAR_ENCODING_EBCDIC: break;
        default: return std::nullopt;
    }
    std::string copy;
    xmlCharEncodingHandlerPtr handler = xmlGetCharEncodingHandler(encoding);
    if (handler == nullptr) return copy;
    xmlBufferPtr in = xmlBufferCreateSize(bytes.size());
    xmlBufferPtr out = xmlBufferCreateSize(bytes.size() * 2);
    if (in != nullptr && out != nullptr && xmlBufferAdd(in, reinterpret_cast<const xmlChar*>(bytes.data()),
                                                        static_cast<int>(bytes.size())) == 0) {
        xmlCharEncInFunc(handler, out, in);
        copy.assign(reinterpret_cast<const char*>(xmlBufferContent(out)), static_cast<std::size_t>(xmlBufferLength(out)));
    }
    xmlBufferFree(in);
    xmlBufferFree(out);
    xmlCharEncCloseFunc(handler);
    return copy;
}

// libxml2 compares each attribute of a start tag with all those before it, so a tag's
// attributes are counted before it parses anything. Every '=' outside quotes from a
// '<' that may begin a tag to the '>' or '<' that ends it counts, even in a comment or
// character data: this never counts fewer attributes than the parser will read, since
// each needs its '=' and a '<' ends a tag, inside a value or not.
std::optional<XmlProblem> CountAttributes(std::string_view bytes, std::size_t limit) {
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while ((p = static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end - p)))) != nullptr) {
        const char* const tag = p++;
        if (p == end || !MayStartName(static_cast<unsigned char>(*p))) continue;
        std::size_t count = 0;
        char quote = 0;
        for (; p < end && *p != '<'; ++p) {
            const char c = *p;
            if (quote != 0) {
                if (c == quote) quote = 0;
            } else if (c == '>') {
                break;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '=' && ++count > limit) {
                return XmlProblem{XML_ERR_USER_STOP,
                                  LimitText("An element has more attributes than the limit of", limit,
                                            "MaxMessageAttributes"),
                                  LineAt(bytes, static_cast<std::size_t>(tag - bytes.data()))};
            }
        }
    }
    return std::nullopt;
}

std::optional<XmlProblem> CheckAttributeCounts(std::string_view bytes, std::size_t limit) {
    const auto copy = Utf8Copy(bytes);
    return CountAttributes(copy ? std::string_view(*copy) : bytes, limit);
}

// The file's bytes, read only when its size is within the limit; the file may grow
// meanwhile, so no more than the limit is ever read.
std::optional<XmlProblem> ReadReceived(const std::string& file, const ReceivedLimits& limits, std::string& bytes) {
    const std::uintmax_t limit = std::min<std::uintmax_t>(limits.maxBytes, INT_MAX);
    const XmlProblem tooLarge{XML_ERR_USER_STOP,
                              LimitText("The file is larger than the limit of", limit, "MaxMessageBytes", " bytes")};
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in.is_open()) return XmlProblem{XML_IO_LOAD_ERROR, "The file cannot be read"};
    const std::streamoff size = in.tellg();
    if (size < 0) return XmlProblem{XML_IO_LOAD_ERROR, "The file cannot be read"};
    if (static_cast<std::uintmax_t>(size) > limit) return tooLarge;
    in.seekg(0);
    bytes.resize(static_cast<std::size_t>(size));
    in.read(bytes.data(), size);
    if (in.gcount() != size) return XmlProblem{XML_IO_LOAD_ERROR, "The file cannot be read"};
    if (in.peek() != std::char_traits<char>::eof()) return tooLarge;
    return std::nullopt;
}

// What the parse of one received file has found out beyond libxml2's own errors.
struct ReceivedParse {
    const std::string& dtdFolder;
    DtdCache& dtds;
    const ReceivedLimits& limits;
    ParseGuard& guard;
    std::optional<LoadFailure> dtdFailure;
    fs::path dtdFile;
    xmlDtdPtr dtd = nullptr;
    std::size_t elements = 0;
    // The parser keeps one copy of each name, so a name met before is known by its address.
    std::unordered_set<const xmlChar*> knownElements;
};

thread_local ReceivedParse* receiving = nullptr;

void Stop(void* ctx) { xmlStopParser(static_cast<xmlParserCtxtPtr>(ctx)); }

// The DTD is looked for as soon as the document type is read, so a missing DTD is what
// is reported even when the rest of the file is broken as well.
void OnDocType(void* ctx, const xmlChar* name, const xmlChar* externalId, const xmlChar* systemId) {
    xmlSAX2InternalSubset(ctx, name, externalId, systemId);
    ReceivedParse& parse = *receiving;
    if (parse.guard.First()) return;
    const int line = xmlSAX2GetLineNumber(ctx);
    if (systemId == nullptr || *systemId == 0) {
        parse.guard.Note(XML_DTD_NO_DTD, "The document type names no DTD", line);
        return Stop(ctx);
    }
    const auto fileName = DtdFileName(View(systemId));
    if (!fileName) {
        parse.guard.Note(XML_ERR_INVALID_URI,
                         "The document type's DTD \"" + std::string(View(systemId)) + "\" is not a DTD of ours",
                         line);
        return Stop(ctx);
    }
    std::error_code ec;
    if (!fs::is_directory(parse.dtdFolder, ec)) {
        parse.dtdFailure = LoadFailure{LoadFailureKind::DtdDirectoryMissing, "", kPathNotFound,
                                       "The DTD folder " + parse.dtdFolder + " does not exist", ""};
        return Stop(ctx);
    }
    const auto found = FindInFolder(parse.dtdFolder, *fileName);
    if (!found) {
        parse.dtdFailure = LoadFailure{LoadFailureKind::DtdFileMissing, "", kObjectNotFound,
                                       "The DTD " + *fileName + " is not in the folder " + parse.dtdFolder, ""};
        return Stop(ctx);
    }
    parse.dtdFile = *found;
    XmlProblem problem;
    parse.dtd = parse.dtds.Get(parse.dtdFile, problem);
    if (parse.dtd == nullptr) {
        parse.guard.Note(problem.code, problem.message, problem.line);
        return Stop(ctx);
    }
}

std::string QualifiedName(const xmlChar* prefix, const xmlChar* localName) {
    return prefix != nullptr ? std::string(View(prefix)) + ":" + std::string(View(localName))
                             : std::string(View(localName));
}

bool ElementDeclared(xmlDtdPtr dtd, const xmlChar* prefix, const xmlChar* localName) {
    if (xmlGetDtdElementDesc(dtd, localName) != nullptr) return true;
    if (prefix == nullptr) return false;
    const std::string name = QualifiedName(prefix, localName);
    return xmlGetDtdElementDesc(dtd, reinterpret_cast<const xmlChar*>(name.c_str())) != nullptr;
}

bool AttributeDeclared(xmlDtdPtr dtd, const xmlChar* elementPrefix, const xmlChar* element,
                       const xmlChar* localName, const xmlChar* prefix) {
    if (xmlGetDtdQAttrDesc(dtd, element, localName, prefix) != nullptr ||
        xmlGetDtdAttrDesc(dtd, element, localName) != nullptr)
        return true;
    if (elementPrefix == nullptr) return false;
    const std::string name = QualifiedName(elementPrefix, element);
    return xmlGetDtdAttrDesc(dtd, reinterpret_cast<const xmlChar*>(name.c_str()), localName) != nullptr;
}

// The element count and a hash look-up of each name in the DTD, as the element is
// read: the first name the DTD does not know stops the parse, where validation would
// raise one error per such element, each costing more than the last.
void OnStartElement(void* ctx, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri,
                    int namespaceCount, const xmlChar** namespaces, int attributeCount, int defaulted,
                    const xmlChar** attributes) {
    xmlSAX2StartElementNs(ctx, localName, prefix, uri, namespaceCount, namespaces, attributeCount, defaulted,
                          attributes);
    ReceivedParse& parse = *receiving;
    if (++parse.elements > parse.limits.maxElements) {
        parse.guard.Note(XML_ERR_USER_STOP,
                         LimitText("The file has more elements than the limit of", parse.limits.maxElements,
                                   "MaxMessageElements"),
                         xmlSAX2GetLineNumber(ctx));
        return Stop(ctx);
    }
    if (parse.dtd == nullptr) return;
    auto refuse = [&](int code, const std::string& what) {
        parse.guard.Note(code, "No declaration for " + what + " in " + parse.dtdFile.filename().string(),
                         xmlSAX2GetLineNumber(ctx));
        Stop(ctx);
    };
    if (attributeCount == 0 && parse.knownElements.count(localName) != 0) return;
    if (!ElementDeclared(parse.dtd, prefix, localName))
        return refuse(XML_DTD_UNKNOWN_ELEM, "element " + QualifiedName(prefix, localName));
    for (int i = 0; i < attributeCount; ++i) {
        const xmlChar* attribute = attributes[i * 5];
        const xmlChar* attributePrefix = attributes[i * 5 + 1];
        if (!AttributeDeclared(parse.dtd, prefix, localName, attribute, attributePrefix))
            return refuse(XML_DTD_UNKNOWN_ATTRIBUTE, "attribute " + QualifiedName(attributePrefix, attribute) +
                                                         " of element " + QualifiedName(prefix, localName));
    }
    if (prefix == nullptr) parse.knownElements.insert(localName);
}

// A received document may declare nothing of its own: our peers never do, and it
// shuts out external entities and entity-expansion bombs before they are read.
void Refuse(void* ctx, const char* what, const xmlChar* name) {
    receiving->guard.Note(XML_ERR_USER_STOP,
                          std::string("The document type may not declare anything of its own (") + what + " " +
                              std::string(View(name)) + ")",
                          xmlSAX2GetLineNumber(ctx));
    Stop(ctx);
}

void OnEntityDecl(void* ctx, const xmlChar* name, int, const xmlChar*, const xmlChar*, xmlChar*) {
    Refuse(ctx, "ENTITY", name);
}

void OnElementDecl(void* ctx, const xmlChar* name, int, xmlElementContentPtr) { Refuse(ctx, "ELEMENT", name); }

void OnAttributeDecl(void* ctx, const xmlChar* element, const xmlChar*, int, int, const xmlChar*,
                     xmlEnumerationPtr values) {
    xmlFreeEnumeration(values);  // ours to free once the handler is called
    Refuse(ctx, "ATTLIST", element);
}

void OnNotationDecl(void* ctx, const xmlChar* name, const xmlChar*, const xmlChar*) {
    Refuse(ctx, "NOTATION", name);
}

void OnUnparsedEntityDecl(void* ctx, const xmlChar* name, const xmlChar*, const xmlChar*, const xmlChar*) {
    Refuse(ctx, "ENTITY", name);
}

// One node as xmlValidateElement sees it: the element, its attributes, its namespaces.
int ValidateNode(xmlValidCtxtPtr valid, xmlDocPtr doc, xmlNodePtr node) {
    int ok = xmlValidateOneElement(valid, doc, node);
    if (node->type != XML_ELEMENT_NODE) return ok;
    for (xmlAttrPtr attr = node->properties; ok != 0 && attr != nullptr; attr = attr->next) {
        xmlChar* value = xmlNodeListGetString(doc, attr->children, 0);
        ok = xmlValidateOneAttribute(valid, doc, node, attr, value);
        xmlFree(value);
    }
    for (xmlNsPtr ns = node->nsDef; ok != 0 && ns != nullptr; ns = ns->next) {
        const xmlChar* prefix = node->ns != nullptr ? node->ns->prefix : nullptr;
        ok = xmlValidateOneNamespace(valid, doc, node, prefix, ns, ns->href);
    }
    return ok;
}

// What xmlValidateDtd does, ending at the first error: it goes on to the end, and in a
// document of many invalid elements each error costs more than the last.
int ValidateToFirstError(xmlValidCtxtPtr valid, xmlDocPtr doc, xmlDtdPtr dtd) {
    xmlDtdPtr const ownExternal = doc->extSubset;
    xmlDtdPtr const ownInternal = doc->intSubset;
    doc->extSubset = dtd;
    doc->intSubset = nullptr;
    int ok = xmlValidateRoot(valid, doc);
    if (ok != 0) {
        if (doc->ids != nullptr) xmlFreeIDTable(static_cast<xmlIDTablePtr>(doc->ids));
        if (doc->refs != nullptr) xmlFreeRefTable(static_cast<xmlRefTablePtr>(doc->refs));
        doc->ids = doc->refs = nullptr;
        // In document order, each element before its children, without a stack.
        xmlNodePtr const root = xmlDocGetRootElement(doc);
        for (xmlNodePtr node = root; ok != 0 && node != nullptr;) {
            ok = ValidateNode(valid, doc, node);
            if (node->type == XML_ELEMENT_NODE && node->children != nullptr) {
                node = node->children;
                continue;
            }
            while (node != root && node->next == nullptr) node = node->parent;
            node = node == root ? nullptr : node->next;
        }
        if (ok != 0) ok = xmlValidateDocumentFinal(valid, doc);
    }
    doc->extSubset = ownExternal;
    doc->intSubset = ownInternal;
    return ok;
}

xmlDocPtr Parse(const std::string& bytes, const std::string& url, ReceivedParse& parse) {
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (ctxt == nullptr) return nullptr;
    xmlSAXHandler& sax = *ctxt->sax;
    sax.internalSubset = OnDocType;
    sax.entityDecl = OnEntityDecl;
    sax.elementDecl = OnElementDecl;
    sax.attributeDecl = OnAttributeDecl;
    sax.notationDecl = OnNotationDecl;
    sax.unparsedEntityDecl = OnUnparsedEntityDecl;
    sax.startElementNs = OnStartElement;
    ReceivedParse* outer = std::exchange(receiving, &parse);
    // Nothing the file names is loaded or substituted, and the expansion limits stay on.
    xmlDocPtr doc =
        xmlCtxtReadMemory(ctxt, bytes.data(), static_cast<int>(bytes.size()), url.c_str(), nullptr, XML_PARSE_NONET);
    receiving = outer;
    xmlFreeParserCtxt(ctxt);
    return doc;
}

}  // namespace

LoadResult LoadQml(const std::string& file, const std::string& dtdFolder, DtdCache& dtds, std::string* sha256,
                   const ReceivedLimits& limits) {
    const std::string url = FileUrl(file);
    std::string bytes;
    if (const auto problem = ReadReceived(file, limits, bytes)) return Failed(*problem, url);
    if (const auto problem = CheckAttributeCounts(bytes, limits.maxAttributes)) return Failed(*problem, url);

    ParseGuard guard;
    ReceivedParse parse{dtdFolder, dtds, limits, guard, std::nullopt, {}, nullptr, 0, {}};
    xmlDocPtr doc = Parse(bytes, url, parse);
    Document document(doc);
    if (const auto& dtdFailure = parse.dtdFailure) {
        return Failed(dtdFailure->kind, dtdFailure->errorCode, dtdFailure->reason, url);
    }
    if (guard.First()) return Failed(*guard.First(), url);
    if (doc == nullptr) return Failed(XmlProblem{XML_ERR_INTERNAL_ERROR, "The file could not be parsed"}, url);

    // Validation against a DTD given apart checks neither of these.
    const Node root = document.Root();
    const int rootLine = root ? static_cast<int>(xmlGetLineNo(xmlDocGetRootElement(doc))) : 0;
    if (doc->intSubset == nullptr) {
        return Failed(XmlProblem{XML_DTD_NO_DTD, "The document has no document type", rootLine}, url);
    }
    const std::string_view docTypeName = View(doc->intSubset->name);
    if (root.Name() != docTypeName) {
        return Failed(XmlProblem{XML_DTD_ROOT_NAME,
                                 "The document element " + root.Name() + " is not the " + std::string(docTypeName) +
                                     " its document type names",
                                 rootLine},
                      url);
    }

    if (parse.dtd == nullptr) return Failed(XmlProblem{XML_ERR_INTERNAL_ERROR, "The DTD could not be read"}, url);
    xmlValidCtxtPtr valid = xmlNewValidCtxt();
    const int isValid = valid != nullptr ? ValidateToFirstError(valid, doc, parse.dtd) : 0;
    xmlFreeValidCtxt(valid);
    if (guard.First()) return Failed(*guard.First(), url);
    if (isValid == 0) {
        return Failed(XmlProblem{XML_DTD_CONTENT_MODEL, "The document is not valid against its DTD"}, url);
    }

    if (sha256) *sha256 = Sha256Hex(bytes);
    LoadResult result;
    result.document = std::move(document);
    return result;
}

std::optional<XmlProblem> CheckWellFormed(std::string_view bytes, const std::string& name,
                                          const ReceivedLimits& limits) {
    if (bytes.size() > INT_MAX) return XmlProblem{XML_ERR_INTERNAL_ERROR, "The file is too large"};
    if (auto problem = CheckAttributeCounts(bytes, limits.maxAttributes)) return problem;
    ParseGuard guard;
    xmlDocPtr doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), name.c_str(), nullptr,
                                  XML_PARSE_NONET);
    Document document(doc);
    if (guard.First()) return guard.First();
    if (doc == nullptr) return XmlProblem{XML_ERR_INTERNAL_ERROR, "The file could not be parsed"};
    return std::nullopt;
}

std::string FailureMessage(const LoadFailure& failure) {
    return failure.text + "\r\n\r\nError Code: " + std::to_string(failure.errorCode) +
           "\r\nError Message: " + failure.reason + "\r\nXML File: " + failure.url;
}

}  // namespace doz::xml
