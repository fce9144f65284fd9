/*
 * Reads a DTD file, parses it from memory and keeps the result keyed by path until the file's
 * write time or size changes. A changed file has its old DTD freed before the new parse. ParseDtd
 * returns nullptr, with the problem filled, whenever the ParseGuard noted an error, even if
 * libxml2 produced a DTD.
 */
#include "xml/dtd_cache.h"

#include <climits>
#include <fstream>
#include <iterator>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlIO.h>

namespace doz::xml {

namespace {

_xmlDtd* ParseDtd(const std::string& bytes, XmlProblem& problem) {
    // The length must fit the int that xmlParserInputBufferCreateMem takes.
    if (bytes.size() > INT_MAX) {
        problem = XmlProblem{XML_ERR_INTERNAL_ERROR, "the DTD is too large"};
        return nullptr;
    }
    ParseGuard guard;
    xmlParserInputBufferPtr input =
        xmlParserInputBufferCreateMem(bytes.data(), static_cast<int>(bytes.size()), XML_CHAR_ENCODING_NONE);
    // Takes the input buffer whatever happens.
    xmlDtdPtr dtd = input != nullptr ? xmlIOParseDTD(nullptr, input, XML_CHAR_ENCODING_NONE) : nullptr;
    // A DTD that comes back with a noted error is freed, not cached.
    if (dtd != nullptr && !guard.First()) return dtd;
    if (dtd != nullptr) xmlFreeDtd(dtd);
    problem = guard.First().value_or(XmlProblem{XML_ERR_INTERNAL_ERROR, "the DTD could not be parsed"});
    return nullptr;
}

}  // namespace

DtdCache::~DtdCache() {
    for (auto& [path, entry] : entries_) xmlFreeDtd(entry.dtd);
}

_xmlDtd* DtdCache::Get(const std::filesystem::path& file, XmlProblem& problem) {
    std::error_code ec;
    const auto time = std::filesystem::last_write_time(file, ec);
    // The size is read only after the time succeeds, so one check of ec covers both.
    const auto size = ec ? 0 : std::filesystem::file_size(file, ec);
    if (ec) {
        problem = XmlProblem{XML_IO_LOAD_ERROR, "the DTD " + file.string() + " cannot be read: " + ec.message()};
        return nullptr;
    }
    const std::string key = file.string();
    if (auto it = entries_.find(key); it != entries_.end()) {
        if (it->second.time == time && it->second.size == size) return it->second.dtd;
        // Any pointer returned earlier for this file is no longer usable after this.
        xmlFreeDtd(it->second.dtd);
        entries_.erase(it);
    }
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Reaching end of file is expected; any other stream failure is not.
    if (!in.good() && !in.eof()) {
        problem = XmlProblem{XML_IO_LOAD_ERROR, "the DTD " + key + " cannot be read"};
        return nullptr;
    }
    _xmlDtd* dtd = ParseDtd(bytes, problem);
    if (dtd == nullptr) {
        problem.message = "In the DTD " + key + ": " + problem.message;
        return nullptr;
    }
    entries_.emplace(key, Entry{time, size, dtd});
    return dtd;
}

}  // namespace doz::xml
