#pragma once
// Our own DTDs, each parsed once and kept while its file stays as it was. One cache
// for the life of the process (the Module's) means a folder of messages costs one
// DTD parse per message type; a DTD file replaced on disk is read again. One thread at
// a time: validating compiles content models into the cached DTD.
// Get returns nullptr with the problem filled; nothing is thrown.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "xml/parse_guard.h"

struct _xmlDtd;

namespace doz::xml {

class DtdCache {
public:
    DtdCache() = default;
    ~DtdCache();
    DtdCache(const DtdCache&) = delete;
    DtdCache& operator=(const DtdCache&) = delete;

    // The DTD in that file, parsed now when it is new to the cache or its time or size
    // has changed; nullptr, with `problem` filled, when it cannot be read or parsed.
    // The DTD may not refer to any other file.
    _xmlDtd* Get(const std::filesystem::path& file, XmlProblem& problem);

private:
    struct Entry {
        std::filesystem::file_time_type time;
        std::uintmax_t size = 0;
        _xmlDtd* dtd = nullptr;
    };
    std::map<std::string, Entry> entries_;
};

}  // namespace doz::xml
