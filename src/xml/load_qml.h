#pragma once
// Loading a received message. It is outside input: it is parsed without loading
// anything it points at, then validated as a separate step against our own DTD, the
// file in the DTD folder named by the last segment of its document type's system name.
// A load that fails returns its LoadFailure in the result; nothing is thrown.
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

struct LoadResult {
    Document document;  // empty when the load failed
    std::optional<LoadFailure> failure;

    bool Ok() const { return !failure; }
};

// Parses and validates `file`; `dtdFolder` is the home's DTD folder. `sha256`, when
// given, receives the SHA-256 of the very bytes parsed.
LoadResult LoadQml(const std::string& file, const std::string& dtdFolder, DtdCache& dtds,
                   std::string* sha256 = nullptr);

// Whether the bytes are a well-formed XML document (nothing it names is loaded, no DTD
// is needed): the first problem, or none. `name` only labels the messages.
std::optional<XmlProblem> CheckWellFormed(std::string_view bytes, const std::string& name);

// The text of the message box that reports a failed load: the failure text, the code,
// the reason and the file's address.
std::string FailureMessage(const LoadFailure& failure);

}  // namespace doz::xml
