// Packing a message with its images into the outbox: the zip read back with
// libzip, the dialogs shown, zip.log, and what is left in the unsent folder.
#include <gtest/gtest.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "send/zip_log.h"
#include "send/zip_package.h"

#include "core/file_system.h"
#include "db/connection.h"
#include "mailbox/publication.h"
#include "support/job_fixture.h"

namespace doz::send {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::WriteFile;

// The message file's contents, with CRLF line ends, expected back byte for byte as the last zip
// entry.
constexpr const char* kMessage =
    "<!DOCTYPE QML_Quote SYSTEM \"../DTD/QML_Quote_2.03.dtd\">\r\n<QML_Quote>\r\n</QML_Quote>\r\n";
constexpr const char* kDateLine = "13/12/2026 14:05:09";  // the installation's clock
// The line that closes every zip.log entry, after the date line and the entry's text.
constexpr const char* kAsterisks = "***********************************************";

// One zip entry as read back; method and deflateOption stay -1 when they were not read.
struct Entry {
    std::string name;
    int method = -1;
    std::string bytes;
    // Bits 1 and 2 of the general-purpose flag: 1 says deflate was run at its maximum.
    int deflateOption = -1;
};

// Every entry of a zip, in order, as a receiver reads it.
std::vector<Entry> ReadZip(const std::string& path) {
    int error = 0;
    // ZIP_CHECKCONS makes libzip check the archive's consistency on open, so a damaged package
    // fails here.
    zip_t* za = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    EXPECT_NE(za, nullptr) << path << " cannot be read as a zip, error " << error;
    if (!za) return {};
    std::vector<Entry> entries;
    const std::string raw = ReadFile(path);
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        EXPECT_EQ(zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st), 0);
        // The buffer is sized from the stated uncompressed size, so a short read shows as a
        // mismatch below.
        Entry e{st.name, static_cast<int>(st.comp_method), std::string(st.size, '\0')};
        zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
        EXPECT_NE(f, nullptr);
        if (f) {
            EXPECT_EQ(zip_fread(f, e.bytes.data(), e.bytes.size()), static_cast<zip_int64_t>(e.bytes.size()));
            zip_fclose(f);
        }
        entries.push_back(e);
    }
    // Closes the archive without writing anything back.
    zip_discard(za);
    // The local headers follow one another from the start: signature, version, flags, ...
    const auto byte = [&](std::size_t p) { return static_cast<std::size_t>(static_cast<unsigned char>(raw[p])); };
    const auto u16 = [&](std::size_t p) { return byte(p) | byte(p + 1) << 8; };
    const auto u32 = [&](std::size_t p) { return u16(p) | u16(p + 2) << 16; };
    std::size_t at = 0;
    for (Entry& e : entries) {
        // Stops at the end of the file or at the first place without a local header signature; the
        // remaining entries keep deflateOption -1.
        if (at + 30 > raw.size() || raw.compare(at, 4, "PK\3\4") != 0) break;
        // The flag word is at offset 6; shifting it by one and masking with 3 keeps bits 1 and 2.
        e.deflateOption = static_cast<int>(u16(at + 6) >> 1 & 3);
        // The next header follows this one's 30 fixed bytes, its name (length at 26), its extra
        // field (length at 28) and its compressed data (size at 18). For 12345_front.jpg with no
        // extra field, that is 30 + 15 + the compressed size.
        at += 30 + u16(at + 26) + u16(at + 28) + u32(at + 18);
    }
    return entries;
}

std::vector<std::string> FolderListing(const std::string& folder) {
    std::vector<std::string> names;
    // A folder that does not exist lists as empty, so tests can expect nothing left without first
    // making it.
    if (!fs::exists(folder)) return names;
    for (const auto& f : fs::directory_iterator(folder)) names.push_back(f.path().filename().string());
    return names;
}

// The message of job 12345 written to the sent folder, ready to be packed.
class Outbox : public ::testing::Test {
protected:
    // Each test starts with job 12345 open and its message already in the sent folder; the zip is
    // named in unsent under the same stem.
    void SetUp() override {
        j.AddJob();
        s = &j.Open();
        home = j.Inst().Home();
        s->writer.XMLFileName = home + "sent/R77_12345_003.xml";
        s->writer.ZipFileName = home + "unsent/R77_12345_003.zip";
        WriteFile(s->writer.XMLFileName, kMessage);
    }

    // A photo under the installation's folder; its bytes are those of a demo photo, or given.
    std::string Photo(const std::string& relative, std::string bytes = "") {
        // An empty bytes argument means the demo photo, so a photo can never be written empty.
        if (bytes.empty()) bytes = ReadFile(std::string(DOZ_SOURCE_DIR) + "/data/demo/photos/10052_front.jpg");
        const std::string path = j.Inst().Folder() + relative;
        WriteFile(path, bytes);
        return path;
    }

    // Packs as a send does: staged, then published by a commit.
    bool Pack() {
        // A new publication for each call; Stage returns the working path that CreateZipFile
        // writes to in place of ZipFileName.
        s->writer.publication = std::make_shared<mailbox::Publication>(home, "SHOPPC");
        s->writer.ZipWorkingPath = s->writer.publication->Stage(s->writer.ZipFileName);
        const bool made = CreateZipFile(*s);
        // Only a made package is prepared and committed, which publishes it under ZipFileName. On
        // failure nothing is committed, and the tests expect unsent to be empty.
        if (made) {
            db::Connection& connection = *s->module.Db().GetConnection();
            db::Transaction transaction(connection);
            s->writer.publication->Prepare({});
            s->writer.publication->Commit(transaction, connection);
        }
        // Dropped whether or not the package was made, so each Pack starts from a fresh stage.
        s->writer.publication.reset();
        return made;
    }

    // zip.log lives in the installation's DefaultPath, not in the home folder.
    std::string ZipLogText() { return ReadFile(j.Inst().DefaultPath() + "zip.log"); }

    std::vector<std::string> Texts() {
        std::vector<std::string> texts;
        // Each dialog becomes "[title|icon|buttons] text", so a test can compare all its parts at
        // once.
        for (const ui::Dialog& d : j.User().Transcript())
            texts.push_back("[" + d.title + "|" + d.icon + "|" + d.buttons + "] " + d.text);
        return texts;
    }

    test::JobFixture j;
    Session* s = nullptr;
    std::string home;
};

TEST_F(Outbox, ImagesThenTheMessageUnderBareNamesDeflatedAtTheMaximum) {
    const std::string front = Photo("orbimg/12345_front.jpg");
    const std::string text = std::string(5000, 'x');  // text compresses and a photo does not: both are deflated
    const std::string lhs = Photo("orbimg/12345_lhs.jpg", text);
    const std::string rear = Photo("camera/day2/12345_rear.jpg", "rear view");
    // ImageFiles is a comma-separated list of full paths, packed in list order before the message.
    s->writer.ImageFiles = front + "," + lhs + "," + rear;

    EXPECT_TRUE(Pack());

    const std::vector<Entry> entries = ReadZip(s->writer.ZipFileName);
    const std::vector<std::pair<std::string, std::string>> expected = {{"12345_front.jpg", ReadFile(front)},
                                                                       {"12345_lhs.jpg", text},
                                                                       {"12345_rear.jpg", "rear view"},
                                                                       {"R77_12345_003.xml", kMessage}};
    ASSERT_EQ(entries.size(), expected.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(entries[i].name, expected[i].first);
        EXPECT_EQ(entries[i].bytes, expected[i].second);
        EXPECT_EQ(entries[i].method, ZIP_CM_DEFLATE);
        // Photo and text alike must be deflated at the maximum setting.
        EXPECT_EQ(entries[i].deflateOption, 1);
    }
    // The user hears of the package only once the send that owns it is recorded.
    EXPECT_TRUE(Texts().empty());
    // One zip.log entry: the clock's date line, the package path, then the asterisks, each ended
    // by CRLF.
    EXPECT_EQ(ZipLogText(), std::string(kDateLine) + "\r\n" + s->writer.ZipFileName + "\r\n" + kAsterisks + "\r\n");
    // Nothing half-made or hidden beside the package; the message stays where it was written.
    EXPECT_EQ(FolderListing(home + "unsent"), std::vector<std::string>{"R77_12345_003.zip"});
    EXPECT_EQ(ReadFile(s->writer.XMLFileName), kMessage);
}

TEST_F(Outbox, NoImagesPacksTheMessageAlone) {
    // Both an empty list and a lone comma must yield no images, so empty items are skipped.
    for (const std::string images : {"", ","}) {
        SCOPED_TRACE("ImageFiles \"" + images + "\"");
        s->writer.ImageFiles = images;
        EXPECT_TRUE(Pack());
        const std::vector<Entry> entries = ReadZip(s->writer.ZipFileName);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].name, "R77_12345_003.xml");
        EXPECT_EQ(entries[0].bytes, kMessage);
        // Removed so the next case's package name is free; an existing package would be refused.
        fs::remove(s->writer.ZipFileName);
    }
}

TEST_F(Outbox, AnExistingZipOfTheSameNameIsNeverReplaced) {
    // It may be another workstation's package, still waiting for the transfer agent.
    WriteFile(s->writer.ZipFileName, "an older package of this number");
    s->writer.ImageFiles = Photo("orbimg/12345_front.jpg");
    // NameTaken escapes Pack, and the file already there keeps its bytes.
    EXPECT_THROW(Pack(), mailbox::NameTaken);
    EXPECT_EQ(ReadFile(s->writer.ZipFileName), "an older package of this number");
    EXPECT_EQ(FolderListing(home + "unsent"), std::vector<std::string>{"R77_12345_003.zip"});
}

TEST_F(Outbox, MissingImagesAreEachToldAndNothingIsPacked) {
    struct Case {
        std::vector<int> deleted;
    };
    // Case one removes the middle photo, case two the first and last. Each missing image gets its
    // own box, in list order, before the single error box.
    for (const Case& c : {Case{{1}}, Case{{0, 2}}}) {
        std::vector<std::string> photos = {Photo("orbimg/12345_a.jpg"), Photo("orbimg/12345_b.jpg"),
                                           Photo("orbimg/12345_c.jpg")};
        std::vector<std::string> expected;
        for (const int i : c.deleted) {
            fs::remove(photos[i]);
            expected.push_back("[orbEcom||OK] Image: " + photos[i] + " not found");
        }
        expected.push_back(
            "[Error|Critical|OK] Errors have occurred during processing.\r\n"
            "Please check 'error.txt' for more information.");
        s->writer.ImageFiles = photos[0] + "," + photos[1] + "," + photos[2];
        // The transcript grows across cases, so only the dialogs after this count are compared.
        const std::size_t before = j.User().Transcript().size();

        EXPECT_FALSE(Pack());

        const std::vector<std::string> texts = Texts();
        EXPECT_EQ(std::vector<std::string>(texts.begin() + static_cast<std::ptrdiff_t>(before), texts.end()),
                  expected);
        // A failed pack leaves no package behind.
        EXPECT_TRUE(FolderListing(home + "unsent").empty());
        EXPECT_FALSE(fs::exists(j.Inst().DefaultPath() + "zip.log"));  // the packing never started
    }
}

TEST_F(Outbox, FilesOfOneNameFromTwoFoldersAreAZipError) {
    // Folders are dropped in the zip, so the insurer could not tell which photo was meant.
    for (const std::string second : {"camera/12345_front.jpg", "camera/12345_FRONT.JPG"}) {
        SCOPED_TRACE(second);
        const std::string a = Photo("orbimg/12345_front.jpg");
        // In the second case this name differs from the first only in case and still clashes, so
        // names are compared without regard to case.
        const std::string b = Photo(second, "another photo");
        s->writer.ImageFiles = a + "," + b;
        // Removed so the log below holds only this case's entry.
        fs::remove(j.Inst().DefaultPath() + "zip.log");
        const std::size_t before = j.User().Transcript().size();

        EXPECT_FALSE(Pack());

        EXPECT_EQ(Texts().back(), "[Zip Error|Critical|OK] Error in ZIPing files!. Please check 'zip.log'");
        // Exactly one dialog per failure: there is no per-image box here.
        EXPECT_EQ(j.User().Transcript().size(), before + 1);
        // The entry names the second file, the one whose name was already taken.
        EXPECT_EQ(ZipLogText(),
                  std::string(kDateLine) + "\r\n" + b + ": File already exists\r\n" + kAsterisks + "\r\n");
        EXPECT_TRUE(FolderListing(home + "unsent").empty());
    }
}

TEST_F(Outbox, ALibraryFailureIsAZipErrorWithItsMessageLogged) {
    // The library's own wording follows the name of what failed.
    struct Case {
        const char* what;
        bool folderMissing;  // else the message file is missing
    };
    for (const Case c : {Case{"unsent folder missing", true}, Case{"message file missing", false}}) {
        SCOPED_TRACE(c.what);
        // The unsent folder and the message are restored first, since the previous case removed
        // one of them.
        fs::create_directories(home + "unsent");
        WriteFile(s->writer.XMLFileName, kMessage);
        fs::remove(j.Inst().DefaultPath() + "zip.log");
        s->writer.ImageFiles = Photo("orbimg/12345_front.jpg");
        if (c.folderMissing)
            fs::remove_all(home + "unsent");
        else
            fs::remove(s->writer.XMLFileName);
        const std::size_t before = j.User().Transcript().size();

        EXPECT_FALSE(Pack());

        EXPECT_EQ(j.User().Transcript().size(), before + 1);
        EXPECT_EQ(Texts().back(), "[Zip Error|Critical|OK] Error in ZIPing files!. Please check 'zip.log'");
        const std::string log = ZipLogText();
        // The failing path is the zip when its folder is missing and the message file otherwise.
        const std::string head = std::string(kDateLine) + "\r\n" +
                                 (c.folderMissing ? s->writer.ZipFileName : s->writer.XMLFileName) + ": ";
        const std::string tail = std::string("\r\n") + kAsterisks + "\r\n";
        ASSERT_TRUE(log.starts_with(head) && log.ends_with(tail)) << log;
        const std::string message = log.substr(head.size(), log.size() - head.size() - tail.size());
        EXPECT_FALSE(message.empty());
        // The library's message must fit on the one line between the path and the asterisks.
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        EXPECT_TRUE(FolderListing(home + "unsent").empty());
    }
}

TEST_F(Outbox, APackageTheDiskCannotKeepIsAZipErrorAndLeavesNothing) {
    s->writer.ImageFiles = Photo("orbimg/12345_front.jpg");
    // Staged by hand so CreateZipFile can run inside the seam with no commit afterwards.
    s->writer.publication = std::make_shared<mailbox::Publication>(home, "SHOPPC");
    s->writer.ZipWorkingPath = s->writer.publication->Stage(s->writer.ZipFileName);
    SystemCalls full = RealSystemCalls();
    // Every fsync fails as if the disk were full, and the package's write must notice this
    // failure.
    full.fsync = [](int) {
        errno = ENOSPC;
        return -1;
    };
    bool made;
    {
        // The override holds only for this scope, so the staging above and the checks below use
        // the real calls.
        SystemCallsOverride seam(full);
        made = CreateZipFile(*s);
    }
    s->writer.publication.reset();

    EXPECT_FALSE(made);
    EXPECT_EQ(Texts().back(), "[Zip Error|Critical|OK] Error in ZIPing files!. Please check 'zip.log'");
    // ENOSPC is reported as a write error, with the system's wording for it.
    EXPECT_EQ(ZipLogText(), std::string(kDateLine) + "\r\n" + s->writer.ZipFileName + ": Write error: " +
                                std::strerror(ENOSPC) + "\r\n" + kAsterisks + "\r\n");
    EXPECT_TRUE(FolderListing(home + "unsent").empty());
}

TEST_F(Outbox, MoreThan98ImagesIsALoggedFailure) {
    std::vector<std::string> photos;
    for (int i = 1; i <= 99; ++i) photos.push_back(Photo("orbimg/12345_" + std::to_string(i) + ".jpg", "p"));
    const auto list = [&](std::size_t n) {
        std::string text;
        for (std::size_t i = 0; i < n; ++i) text += (i ? "," : "") + photos[i];
        return text;
    };

    // 98 photos plus the message make 99 entries, the most that packs.
    s->writer.ImageFiles = list(98);
    EXPECT_TRUE(Pack());
    EXPECT_EQ(ReadZip(s->writer.ZipFileName).size(), 99u);
    fs::remove(s->writer.ZipFileName);

    s->writer.ImageFiles = list(99);
    // A 99th image fails with a subscript error, shown and logged under the CreateZipFile source
    // rather than as a zip error.
    EXPECT_FALSE(Pack());
    EXPECT_EQ(Texts().back(),
              "[ERROR||OK] Source: orbEcom.modSend.CreateZipFile\r\nError Number 9: Subscript out of range");
    // The log line ends the same way, after its own prefix.
    EXPECT_TRUE(j.Inst().LogText().ends_with(
        " | Source: orbEcom.modSend.CreateZipFile\r\nError Number 9: Subscript out of range\r\n"));
    EXPECT_TRUE(FolderListing(home + "unsent").empty());
}

TEST_F(Outbox, AZipLogThatCannotBeOpenedIsReportedButThePackageIsMade) {
    const std::string missing = j.Inst().Folder() + "gone/";
    // DefaultPath points at a folder that does not exist, so zip.log cannot be opened there.
    j.Inst().SetMachine("DefaultPath", missing);
    s->writer.ImageFiles = "";

    EXPECT_TRUE(Pack());

    const std::vector<std::string> texts = Texts();
    ASSERT_EQ(texts.size(), 1u);
    // The log's open failure is the only dialog, reported under OpenZipLog, and packing goes on.
    EXPECT_TRUE(texts[0].starts_with("[ERROR||OK] Source: orbEcom.modSend.OpenZipLog\r\nError Number 76: "))
        << texts[0];
    EXPECT_EQ(ReadZip(s->writer.ZipFileName).size(), 1u);
    // The missing folder is not created to hold the log.
    EXPECT_FALSE(fs::exists(missing));
}

TEST(ZipLog, EntriesAreAppendedNeverRewritten) {
    test::JobFixture j;
    j.AddJob();
    Session& s = j.Open();
    // Two open, write and close rounds on the same log; the second must append after the first.
    for (int run = 0; run < 2; ++run) {
        ZipLog log = OpenZipLog(s);
        WriteZipLog(log, "run " + std::to_string(run));
        CloseZipLog(log);
    }
    const std::string entry = std::string(kDateLine) + "\r\nrun ";
    EXPECT_EQ(ReadFile(j.Inst().DefaultPath() + "zip.log"),
              entry + "0\r\n" + kAsterisks + "\r\n" + entry + "1\r\n" + kAsterisks + "\r\n");
}

}  // namespace
}  // namespace doz::send
