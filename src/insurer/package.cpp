/*
 * Turns a shop's zip package, held whole in memory, into its `.xml` entries with their bytes.
 * ReadPackage opens the bytes read-only through libzip with consistency checks and walks the
 * entries by index. The whole package is refused on the first bad entry name, unreadable entry or
 * oversized message. Every entry, photographs included, is checked by IsSafeEntryName before
 * entries not ending in `.xml` are skipped. The archive handle is closed by discarding, since
 * nothing is ever written to it.
 */
#include "insurer/package.h"

#include <zip.h>

#include <memory>

namespace doz::insurer {

namespace {

// Compares the last four characters with ASCII capitals folded, so "A.XML" passes. A name shorter
// than four characters never does.
bool EndsWithXml(std::string_view name) {
    if (name.size() < 4) return false;
    std::string end(name.substr(name.size() - 4));
    for (char& c : end) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return end == ".xml";
}

struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};

}  // namespace

bool IsSafeEntryName(std::string_view name) {
    // A leading dot rejects hidden names and also "." and "..". Any slash, backslash, colon or NUL
    // rejects the name, so "a/b.xml" fails even though it stays below its folder.
    if (name.empty() || name.front() == '.') return false;
    for (char c : name)
        if (c == '/' || c == '\\' || c == ':' || c == '\0') return false;
    return true;
}

std::vector<PackageEntry> ReadPackage(std::string_view zipBytes) {
    zip_error_t error;
    zip_error_init(&error);
    // Flag 0 means libzip does not free the buffer, so zipBytes must outlive the source and the
    // archive opened on it.
    zip_source_t* source = zip_source_buffer_create(zipBytes.data(), zipBytes.size(), 0, &error);
    if (!source) {
        zip_error_fini(&error);
        throw PackageError("cannot read the package");
    }
    std::unique_ptr<zip_t, ZipCloser> zip(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!zip) {
        // The source is not taken over by a failed open, so it is freed here.
        zip_source_free(source);
        // The message is copied into a string before zip_error_fini releases the error.
        const std::string why = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw PackageError("not a zip package: " + why);
    }
    zip_error_fini(&error);

    std::vector<PackageEntry> messages;
    const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        if (zip_stat_index(zip.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
            throw PackageError("cannot read entry " + std::to_string(i) + " of the package");
        const std::string name = st.name;
        if (!IsSafeEntryName(name)) throw PackageError("entry name would land outside its folder: " + name);
        if (!EndsWithXml(name)) continue;
        // An entry of unknown size is refused rather than read without a bound; kMaxMessageBytes
        // is 4 << 20 = 4194304 bytes.
        if (!(st.valid & ZIP_STAT_SIZE) || st.size > kMaxMessageBytes)
            throw PackageError("message too large: " + name);
        zip_file_t* file = zip_fopen_index(zip.get(), static_cast<zip_uint64_t>(i), 0);
        if (!file) throw PackageError("cannot open " + name + ": " + zip_strerror(zip.get()));
        std::string bytes(static_cast<std::size_t>(st.size), '\0');
        // A zero-size message skips the read and counts as complete, so it is returned with empty
        // bytes.
        const zip_int64_t got = bytes.empty() ? 0 : zip_fread(file, bytes.data(), bytes.size());
        zip_fclose(file);
        // A short read, or the -1 of a failed read, refuses the whole package.
        if (got != static_cast<zip_int64_t>(bytes.size())) throw PackageError("cannot unpack " + name);
        messages.push_back({name, std::move(bytes)});
    }
    // Also reached when zip_get_num_entries returned -1, since the loop then never runs.
    if (messages.empty()) throw PackageError("the package holds no message");
    return messages;
}

}  // namespace doz::insurer
