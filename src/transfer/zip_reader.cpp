/*
 * Opens a received zip read-only with libzip's consistency checks and refuses it with a reason
 * string before anything is unpacked if it has too many entries, an entry whose name fails
 * NameProblem, or declared sizes that add up past the limit. Only then is every entry read whole
 * into memory. Problems of the zip come back as text in the variant, while libzip open, read,
 * seek, tell and memory errors are thrown so a later pass can try again.
 */
#include "transfer/zip_reader.h"

#include <zip.h>

#include <memory>
#include <stdexcept>

#include "core/file_system.h"
#include "transfer/names.h"

namespace doz::transfer {

namespace {

// zip_discard closes the archive without writing anything back, which suits a read-only open.
struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct FileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// The cap on entries, checked before any entry is looked at.
constexpr zip_int64_t kMostEntries = 1000;

// Our own copy could not be read: a fault here, not a fault of the file, so the file is
// not judged and the pass stops for a later one to try again.
bool IsLocalFault(int code) {
    return code == ZIP_ER_OPEN || code == ZIP_ER_READ || code == ZIP_ER_SEEK || code == ZIP_ER_TELL ||
           code == ZIP_ER_MEMORY;
}

[[noreturn]] void ThrowLocalFault(const std::string& path, const char* why) {
    throw std::runtime_error("Cannot read " + path + ": " + why);
}

}  // namespace

bool LooksLikeZip(std::string_view bytes) { return bytes.substr(0, 4) == std::string_view("PK\x03\x04", 4); }

std::variant<std::vector<ZipEntry>, std::string> ReadZip(const std::string& path, std::uint64_t limit) {
    int error = 0;
    // ZIP_CHECKCONS has libzip check the archive's consistency at open, so a damaged directory
    // fails here with its code in error.
    std::unique_ptr<zip_t, ZipCloser> zip(zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!zip) {
        zip_error_t e;
        // The bare code from zip_open is turned into libzip's message text, used both in the
        // thrown error and in the returned reason.
        zip_error_init_with_code(&e, error);
        std::string why = zip_error_strerror(&e);
        zip_error_fini(&e);
        if (IsLocalFault(error)) ThrowLocalFault(path, why.c_str());
        return "not a readable zip (" + why + ")";
    }
    const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    if (count > kMostEntries) return "more than " + std::to_string(kMostEntries) + " entries in the zip";
    // Names and sizes first: nothing is unpacked from a zip that would be refused.
    std::uint64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        if (zip_stat_index(zip.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME) ||
            !(st.valid & ZIP_STAT_SIZE))
            return "an entry of the zip cannot be read";
        if (const auto problem = NameProblem(st.name))
            return "the entry \"" + std::string(st.name) + "\" would land outside its folder: " + *problem;
        // A running total of declared uncompressed sizes: with a limit of 100 and entries of 60
        // and 50, the check fails at the second entry, with a total of 110.
        total += st.size;
        if (total > limit) return "its entries come to more than " + std::to_string(limit) + " bytes";
    }
    std::vector<ZipEntry> entries;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        // Repeats the first pass's stat to get this entry's name and declared size.
        zip_stat_index(zip.get(), static_cast<zip_uint64_t>(i), 0, &st);
        std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(zip.get(), static_cast<zip_uint64_t>(i), 0));
        if (!file) {
            zip_error_t* e = zip_get_error(zip.get());
            if (IsLocalFault(zip_error_code_zip(e))) ThrowLocalFault(path, zip_error_strerror(e));
            return std::string("the entry \"") + st.name + "\" cannot be unpacked";
        }
        // The buffer takes the declared size, which the first pass kept within the limit.
        ZipEntry entry{st.name, std::string(st.size, '\0')};
        // One byte more than declared would show an entry that lies about its size.
        std::string extra(1, '\0');
        const zip_int64_t n = zip_fread(file.get(), entry.bytes.data(), st.size);
        // A failed read, a short read, or any byte left after the declared size all count as
        // damage: an entry declared as 10 bytes must yield exactly 10, and then 0 from the
        // one-byte read.
        if (n < 0 || static_cast<zip_uint64_t>(n) != st.size || zip_fread(file.get(), extra.data(), 1) != 0) {
            // The file's own error code tells a fault of our local copy apart from a bad entry.
            zip_error_t* e = zip_file_get_error(file.get());
            if (IsLocalFault(zip_error_code_zip(e))) ThrowLocalFault(path, zip_error_strerror(e));
            return std::string("the entry \"") + st.name + "\" is damaged";
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace doz::transfer
