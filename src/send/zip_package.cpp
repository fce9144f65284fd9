#include "send/zip_package.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <new>
#include <stdexcept>

#include "core/failure.h"
#include "core/file_system.h"
#include "core/path_style.h"
#include "core/text.h"
#include "entry/session.h"
#include "send/zip_log.h"

namespace doz::send {

namespace {

constexpr const char* kErrorsOccurred =
    "Errors have occurred during processing.\r\nPlease check 'error.txt' for more information.";
constexpr const char* kZipFailed = "Error in ZIPing files!. Please check 'zip.log'";

constexpr zip_int64_t kWholeFile = -1;
constexpr zip_uint32_t kMaximumCompression = 9;

std::string FolderOf(const std::string& path) {
    const auto cut = path.find_last_of("/\\");
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

bool IsFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Notes the library's message for what failed and gives its code, never 0.
int Fail(std::string& messages, const std::string& what, zip_error_t* error) {
    const int code = zip_error_code_zip(error);
    messages += what + ": " + zip_error_strerror(error) + "\r\n";
    return code == ZIP_ER_OK ? ZIP_ER_INTERNAL : code;
}

int Fail(std::string& messages, const std::string& what, int code, int systemError = 0) {
    zip_error_t error;
    zip_error_init(&error);
    zip_error_set(&error, code, systemError);
    const int result = Fail(messages, what, &error);
    zip_error_fini(&error);
    return result;
}

// An open archive that is thrown away unless it was closed.
class Archive {
public:
    explicit Archive(zip_t* za) : za_(za) {}
    ~Archive() {
        if (za_) zip_discard(za_);
    }
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;
    zip_t* get() const { return za_; }
    void Closed() { za_ = nullptr; }

private:
    zip_t* za_;
};

int BuildZip(const std::vector<ZipEntry>& entries, const std::string& temp, const std::string& zipFileName,
             std::string& messages) {
    int openError = ZIP_ER_OK;
    Archive archive(zip_open(temp.c_str(), ZIP_CREATE | ZIP_EXCL, &openError));
    if (!archive.get()) return Fail(messages, zipFileName, openError, errno);
    zip_t* za = archive.get();
    for (const ZipEntry& entry : entries) {
        const std::string& path = entry.path;
        const std::string& name = entry.name;
        // Folders are dropped, so two files of one name would leave the insurer guessing
        // which one was meant; a receiver on Windows would not tell the case apart either.
        if (zip_name_locate(za, name.c_str(), ZIP_FL_NOCASE) >= 0) return Fail(messages, path, ZIP_ER_EXISTS);
        // Opened now rather than when the zip is written, so a failure names its file.
        std::FILE* file = std::fopen(path.c_str(), "rbe");
        if (!file) return Fail(messages, path, ZIP_ER_OPEN, errno);
        zip_source_t* source = zip_source_filep(za, file, 0, kWholeFile);
        if (!source) {
            std::fclose(file);
            return Fail(messages, path, zip_get_error(za));
        }
        const zip_int64_t index = zip_file_add(za, name.c_str(), source, ZIP_FL_ENC_GUESS);
        if (index < 0) {
            zip_source_free(source);
            return Fail(messages, path, zip_get_error(za));
        }
        if (zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, kMaximumCompression) != 0)
            return Fail(messages, path, zip_get_error(za));
    }
    if (zip_close(za) != 0) return Fail(messages, zipFileName, zip_get_error(za));
    archive.Closed();
    return 0;
}

// The finished zip is made durable and only then given its name, which it never
// takes from another file.
int Publish(const std::string& temp, const std::string& zipFileName, std::string& messages) {
    try {
        SyncFile(temp);
    } catch (const FileError& e) {
        return Fail(messages, zipFileName, e.Call() == "open" ? ZIP_ER_OPEN : ZIP_ER_WRITE, e.Error());
    }
    try {
        if (!RenameNoReplace(temp, zipFileName)) return Fail(messages, zipFileName, ZIP_ER_EXISTS);
        const std::string folder = FolderOf(zipFileName);
        SyncFolder(folder.empty() ? "." : folder);
    } catch (const Failure& f) {
        messages += zipFileName + ": " + f.Description() + "\r\n";
        return ZIP_ER_WRITE;
    }
    return 0;
}

std::string UniqueSuffix() {
    static unsigned counter = 0;
    return std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

}  // namespace

int ZipFiles(const std::vector<ZipEntry>& entries, const std::string& zipFileName, std::string& zipMessages) {
    if (FileName(zipFileName).empty()) return Fail(zipMessages, zipFileName, ZIP_ER_INVAL);
    // Beside the target and of this run alone: another workstation may be packing the same number.
    const std::string temp = FolderOf(zipFileName) + (FileName(zipFileName)[0] == '.' ? "" : ".") +
                             FileName(zipFileName) + "." + UniqueSuffix() + ".tmp";
    int result = ZIP_ER_INTERNAL;
    // Two threads packing at once (two workstations in one test process) now and then
    // had libzip open the new archive read-only; a process packs one zip at a time.
    static std::mutex oneAtATime;
    const std::lock_guard lock(oneAtATime);
    try {
        result = BuildZip(entries, temp, zipFileName, zipMessages);
        if (result == 0) result = Publish(temp, zipFileName, zipMessages);
    } catch (const std::bad_alloc&) {
        result = Fail(zipMessages, zipFileName, ZIP_ER_MEMORY);
    } catch (const std::exception& e) {
        zipMessages += zipFileName + ": " + e.what() + "\r\n";
        result = ZIP_ER_INTERNAL;
    }
    // The failure already noted is the one reported, whatever becomes of the leftover.
    if (result != 0) Sys().unlink(temp.c_str());
    return result;
}

bool CreateZipFile(Session& s) {
    bool result = false;
    s.Trap("orbEcom.modSend.CreateZipFile", [&] {
        const WriterState& w = s.writer;

        std::vector<std::string> images;
        for (std::string& path : Split(w.ImageFiles, ','))
            if (!path.empty()) images.push_back(std::move(path));
        if (images.size() > kMaxZipImages)
            throw Failure(failure::kSubscriptOutOfRange, "Subscript out of range");

        // Every image is looked for, so the user learns of all the missing ones at once.
        std::vector<ZipEntry> files;
        bool imageMissing = false;
        for (const std::string& image : images) {
            if (IsFile(image)) {
                files.push_back({image, FileName(image)});
            } else {
                imageMissing = true;
                s.ui.Tell("Image: " + image + " not found");
            }
        }
        if (imageMissing) {
            s.ui.Tell(kErrorsOccurred, "Error", ui::Icon::Critical);
            return;
        }
        // The message goes in under the name the insurer knows it by, wherever it is written.
        files.push_back({w.XMLWorkingPath.empty() ? w.XMLFileName : w.XMLWorkingPath, FileName(w.XMLFileName)});
        // The package exists only as part of a send, which publishes it once recorded.
        if (!w.publication || w.ZipWorkingPath.empty())
            throw Failure(failure::kInvalidProcedureCall, "A package is made only for a send");
        const std::string& target = w.ZipWorkingPath;

        std::string zipMessages;
        ZipLog log = OpenZipLog(s);
        if (ZipFiles(files, target, zipMessages) != 0) {
            s.ui.Tell(kZipFailed, "Zip Error", ui::Icon::Critical);
            // The log speaks of the package by the name it would have had in the outbox.
            zipMessages = ReplaceAll(zipMessages, target, w.ZipFileName);
            // One line per message, with no blank line before the closing asterisks.
            if (zipMessages.ends_with("\r\n")) zipMessages.resize(zipMessages.size() - 2);
            WriteZipLog(log, zipMessages);
            CloseZipLog(log);
            return;
        }
        WriteZipLog(log, w.ZipFileName);
        CloseZipLog(log);
        result = true;
    });
    return result;
}

}  // namespace doz::send
