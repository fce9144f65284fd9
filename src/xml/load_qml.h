#pragma once
// Loading a received message. It is outside input: it is parsed without loading
// anything it points at, then validated as a separate step against our own DTD, the
// file in the DTD folder named by the last segment of its document type's system name.
// A load that fails returns its LoadFailure in the result; nothing is thrown.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "xml/document.h"
#include "xml/dtd_cache.h"
#include "xml/parse_guard.h"

namespace doz::xml {

enum class LoadFailureKind { DtdDirectoryMissing, DtdFileMissing, XmlErrors };

struct LoadFailure {
    LoadFailureKind kind = LoadFailureKind::XmlErrors;
    // "DTD DIRECTORY does not exist", "DTD FILE does not exist" or "XML file has errors".
    std::string text;
    // Never 0. The two DTD failures carry the codes the host's parser gave them
    // (path not found, object not found); other failures carry libxml2's number.
    long errorCode = 0;
    std::string reason;
    // The file's address (a file: URL).
    std::string url;
};

// What a received file may be. Each is checked before the part of the work it would
// make too costly: the size before reading, the attributes on one element before
// parsing (libxml2 compares each with all before it), the elements while parsing.
struct ReceivedLimits {
    std::uintmax_t maxBytes = 20u * 1024 * 1024;
    std::size_t maxElements = 200000;
    std::size_t maxAttributes = 64;  // on one element
};

struct LoadResult {
    Document document;  // empty when the load failed
    std::optional<LoadFailure> failure;

    bool Ok() const { return !failure; }
};

// Parses and validates `file`; `dtdFolder` is the home's DTD folder. `sha256`, when
// given, receives the SHA-256 of the very bytes parsed. Every element and attribute
// name is looked up in the DTD as it is parsed and the first one it does not declare
// ends the load, so validation only ever sees names it knows.
LoadResult LoadQml(const std::string& file, const std::string& dtdFolder, DtdCache& dtds,
                   std::string* sha256 = nullptr, const ReceivedLimits& limits = {});

// Whether the bytes are a well-formed XML document (nothing it names is loaded, no DTD
// is needed): the first problem, or none. `name` only labels the messages.
std::optional<XmlProblem> CheckWellFormed(std::string_view bytes, const std::string& name,
                                          const ReceivedLimits& limits = {});

// The text of the message box that reports a failed load: the failure text, the code,
// the reason and the file's address.
std::string FailureMessage(const LoadFailure& failure);

}  // namespace doz::xml
