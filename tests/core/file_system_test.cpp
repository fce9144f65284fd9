// The failure paths of the file unit, each made to happen through its system calls.
#include "core/file_system.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace doz {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// The one fault a test puts in: `call` fails with `error`, only for `path` when one is given
// (for rename and link, the path renamed from). Every rename and unlink is noted in order.
struct Fault {
    // Name of the call to fail; it is compared with real call names, so an empty name matches none
    // and leaves every call real.
    std::string call;
    int error = 0;
    // Empty means any subject; when set, calls that pass no subject, such as read and write, never
    // match.
    std::string path;
    // Filled by the rename and unlink wrappers; a rename stopped by the fault is not noted.
    std::vector<std::string> log;

    bool Hits(const char* name, const char* subject = nullptr) const {
        return call == name && (path.empty() || (subject && path == subject));
    }
} fault;

// Sets errno to the fault's error and returns -1, the failing return these calls use.
int Fail() {
    errno = fault.error;
    return -1;
}

// Resets the shared fault, log included, then starts from a copy of the real calls, so any call
// not wrapped stays real; the lambdas capture nothing and reach the test's state only through the
// global fault.
SystemCalls Faulty(std::string call, int error, std::string path = {}) {
    fault = {std::move(call), error, std::move(path), {}};
    const SystemCalls& real = RealSystemCalls();
    SystemCalls c = real;
    c.open = [](const char* p, int flags, mode_t mode) {
        return fault.Hits("open", p) ? Fail() : RealSystemCalls().open(p, flags, mode);
    };
    c.read = [](int fd, void* buffer, size_t size) -> ssize_t {
        return fault.Hits("read") ? Fail() : RealSystemCalls().read(fd, buffer, size);
    };
    c.write = [](int fd, const void* bytes, size_t size) -> ssize_t {
        return fault.Hits("write") ? Fail() : RealSystemCalls().write(fd, bytes, size);
    };
    c.fsync = [](int fd) { return fault.Hits("fsync") ? Fail() : RealSystemCalls().fsync(fd); };
    c.syncfs = [](int fd) { return fault.Hits("syncfs") ? Fail() : RealSystemCalls().syncfs(fd); };
    c.close = [](int fd) {
        // The real close runs first even when failure is reported, so the descriptor is released
        // and the caller still sees a failed close.
        const int rc = RealSystemCalls().close(fd);
        return fault.Hits("close") ? Fail() : rc;
    };
    c.access = [](const char* p, int how) { return fault.Hits("access") ? Fail() : RealSystemCalls().access(p, how); };
    c.rename = [](const char* from, const char* to) {
        // Only renames from the fault's path fail, so with a path set, renaming a temporary file
        // onto the target still goes through, which the MoveFile test relies on.
        if (fault.Hits("rename", from)) return Fail();
        fault.log.push_back(std::string("rename ") + from + " " + to);
        return RealSystemCalls().rename(from, to);
    };
    // Unlink never fails here; each one is logged so a test can check the order of removals.
    c.unlink = [](const char* p) {
        fault.log.push_back(std::string("unlink ") + p);
        return RealSystemCalls().unlink(p);
    };
    c.mkdir = [](const char* p, mode_t mode) { return fault.Hits("mkdir", p) ? Fail() : RealSystemCalls().mkdir(p, mode); };
    c.opendir = [](const char* p) -> DIR* {
        if (fault.Hits("opendir", p)) {
            errno = fault.error;
            return nullptr;
        }
        return RealSystemCalls().opendir(p);
    };
    c.readdir = [](DIR* dir) -> dirent* {
        if (fault.Hits("readdir")) {
            errno = fault.error;
            return nullptr;
        }
        return RealSystemCalls().readdir(dir);
    };
    // Spawn starts nothing and returns the fault's error number itself, rather than setting errno,
    // whatever call the fault names.
    c.spawn = [](pid_t*, const char*, char* const[], char* const[]) { return fault.error; };
    return c;
}

// Sorted names of every entry, hidden ones included, so a folder's whole content can be compared
// at once.
std::vector<std::string> Listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(WriteFileAtomically, AFailingCallLeavesTheOldFileWholeAndNoTemporary) {
    struct Case {
        const char* call;
        int error;
        long number;
    };
    // Each errno maps to a failure number: EACCES to permission denied; ENOSPC, EIO and EXDEV to
    // file I/O; ENOENT on rename to path not found.
    const Case cases[] = {
        {"open", EACCES, failure::kPermissionDenied},
        {"write", ENOSPC, failure::kFileIo},
        {"fsync", EIO, failure::kFileIo},
        {"close", EIO, failure::kFileIo},
        {"rename", EXDEV, failure::kFileIo},
        {"rename", ENOENT, failure::kPathNotFound},
    };
    TempDir dir;
    const std::string path = (dir / "R77_1_001.xml").string();
    for (const Case& c : cases) {
        // The old content is rewritten each round, so every case starts from the same file.
        WriteFile(path, "old");
        try {
            // The override lives only inside the try, so the real calls are back for the checks
            // below and for the final write after the loop.
            SystemCallsOverride seam(Faulty(c.call, c.error));
            WriteFileAtomically(path, "new and longer");
            ADD_FAILURE() << c.call << " did not fail";
        } catch (const FileError& e) {
            EXPECT_EQ(e.Number(), c.number) << c.call;
            EXPECT_EQ(e.Error(), c.error) << c.call;
            EXPECT_EQ(e.Call(), c.call);
            EXPECT_NE(e.Description().find(path), std::string::npos) << e.Description();
        }
        // The old file must stay whole, with no temporary left beside it in the folder.
        EXPECT_EQ(ReadFile(path), "old") << c.call;
        EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{"R77_1_001.xml"}) << c.call;
    }
    // With real calls the same write succeeds and still leaves one file, so the temporary is
    // renamed, not kept.
    WriteFileAtomically(path, "new");
    EXPECT_EQ(ReadFile(path), "new");
    EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{"R77_1_001.xml"});
}

TEST(WriteFileAtomically, KeepingTargetWritesThroughALinkKeepsTheModeAndRefusesAReadOnlyFile) {
    TempDir dir;
    fs::create_directory(dir / "real");
    const fs::path target = dir / "real" / "user.reg", link = dir / "user.reg";
    WriteFile(target, "old");
    // Mode 0600 on the target, checked afterwards to survive the write through the link.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink(target, link);

    // KeepingTarget writes the file the link points to; the link stays, and no temporary remains
    // in the target's folder.
    WriteFileAtomically(link.string(), "new", Replacing::KeepingTarget);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadFile(target), "new");
    EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(Listing(dir / "real"), std::vector<std::string>{"user.reg"});

    {
        // Root may write anything; the refusal is the one a user without the right meets.
        SystemCallsOverride seam(Faulty("access", EACCES));
        try {
            WriteFileAtomically(link.string(), "newer", Replacing::KeepingTarget);
            ADD_FAILURE() << "a file we may not write was replaced";
        } catch (const FileError& e) {
            EXPECT_EQ(e.Number(), failure::kPermissionDenied);
        }
    }
    EXPECT_EQ(ReadFile(target), "new");

    // A plain write replaces the link itself, with a file of its own mode.
    WriteFileAtomically(link.string(), "plain");
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(ReadFile(target), "new");
    // The new file at the link's name has mode 0644, not the target's 0600, while the target keeps
    // "new".
    EXPECT_EQ(fs::status(link).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

TEST(MoveFile, AcrossFileSystemsTheSourceGoesOnlyOnceTheTargetIsWhole) {
    TempDir dir;
    fs::create_directory(dir / "unread");
    fs::create_directory(dir / "read");
    const std::string from = (dir / "unread" / "R77_1_001.xml").string();
    const std::string to = (dir / "read" / "R77_1_001.xml").string();

    WriteFile(from, "message");
    {
        // Only a rename from the source fails with EXDEV, the cross-device error, so MoveFile
        // copies the file and then renames the copy onto the target.
        SystemCallsOverride seam(Faulty("rename", EXDEV, from));
        MoveFile(from, to);
    }
    EXPECT_EQ(ReadFile(to), "message");
    EXPECT_FALSE(fs::exists(from));
    EXPECT_EQ(Listing(dir / "read"), std::vector<std::string>{"R77_1_001.xml"});
    // Two entries, since the failed rename is not logged: the copy's rename onto the target, then
    // the unlink of the source, in that order.
    ASSERT_EQ(fault.log.size(), 2u);
    EXPECT_TRUE(fault.log[0].starts_with("rename ") && fault.log[0].ends_with(" " + to)) << fault.log[0];
    EXPECT_EQ(fault.log[1], "unlink " + from);

    // The copy meets a full disk: the source stays, the target keeps what it had.
    WriteFile(from, "second");
    {
        SystemCalls calls = Faulty("rename", EXDEV, from);
        // Every write fails with ENOSPC, so the copy can never complete.
        calls.write = [](int, const void*, size_t) -> ssize_t {
            errno = ENOSPC;
            return -1;
        };
        SystemCallsOverride seam(calls);
        try {
            MoveFile(from, to);
            ADD_FAILURE() << "a move onto a full disk succeeded";
        } catch (const FileError& e) {
            EXPECT_EQ(e.Error(), ENOSPC);
            EXPECT_EQ(e.Number(), failure::kFileIo);
        }
    }
    // Source and target keep their contents, and no partial copy remains in the target folder.
    EXPECT_EQ(ReadFile(from), "second");
    EXPECT_EQ(ReadFile(to), "message");
    EXPECT_EQ(Listing(dir / "read"), std::vector<std::string>{"R77_1_001.xml"});

    // Any other failed rename is the caller's failure, the source untouched.
    {
        // EACCES is not the cross-device case, so no copy is tried and the error reaches the
        // caller.
        SystemCallsOverride seam(Faulty("rename", EACCES, from));
        EXPECT_THROW(MoveFile(from, to), FileError);
    }
    EXPECT_EQ(ReadFile(from), "second");
}

TEST(ListMailboxFolder, RegularFilesInByteOrderNeverHiddenOnes) {
    TempDir dir;
    // Dot files are hidden; "A.xml" sorts before "a.xml" by byte value.
    for (const char* name : {"b.xml", "A.xml", "a.xml", ".a.xml.Xy12Zq", ".publish.intent"}) WriteFile(dir / name, "x");
    // The folder c.xml and the dangling link e.xml are left out, while the link d.xml, which
    // points to a regular file, is listed.
    fs::create_directory(dir / "c.xml");
    fs::create_symlink(dir / "a.xml", dir / "d.xml");
    fs::create_symlink(dir / "gone.xml", dir / "e.xml");
    EXPECT_EQ(ListMailboxFolder(dir.Folder()), (std::vector<std::string>{"A.xml", "a.xml", "b.xml", "d.xml"}));
    // Both spellings of the folder give the same listing.
    EXPECT_EQ(ListMailboxFolder(dir.Path().string()), ListMailboxFolder(dir.Folder()));

    struct Case {
        std::string folder;
        const char* fault;
        long number;
    };
    // The empty fault name matches no call, so the absent folder fails through the real calls.
    const Case cases[] = {
        {(dir / "absent").string(), "", failure::kPathNotFound},
        {dir.Folder(), "readdir", failure::kFileIo},
    };
    for (const Case& c : cases) {
        SystemCallsOverride seam(Faulty(c.fault, EIO));
        try {
            ListMailboxFolder(c.folder);
            ADD_FAILURE() << c.folder << " was listed";
        } catch (const FileError& e) {
            EXPECT_EQ(e.Number(), c.number) << c.folder;
        }
    }
}

TEST(SmallCalls, DoTheirOneThingAndTellTheirFailures) {
    TempDir dir;
    const std::string file = (dir / "logerror.log").string(), claim = (dir / "job_1.lock").string();
    const std::string folder = (dir / ".publish").string(), moved = (dir / "moved").string();

    AppendToFile(file, "one\r\n");
    AppendToFile(file, "two\r\n");
    EXPECT_EQ(ReadFile(file), "one\r\ntwo\r\n");
    EXPECT_EQ(ReadFileStart(file, 3), "one");
    // A second exclusive create returns false and keeps the first content.
    EXPECT_TRUE(CreateExclusive(claim, "pid=1\n"));
    EXPECT_FALSE(CreateExclusive(claim, "pid=2\n"));
    EXPECT_EQ(ReadFile(claim), "pid=1\n");
    // MakeFolder returns false for a folder that already exists.
    EXPECT_TRUE(MakeFolder(folder));
    EXPECT_FALSE(MakeFolder(folder));
    WriteFile(moved, "old");
    // Rename replaces the existing file at `moved`.
    Rename(claim, moved);
    EXPECT_EQ(ReadFile(moved), "pid=1\n");
    WriteFile(dir / ".hidden.claim", "x");
    // Unlike ListMailboxFolder, this includes hidden names and folders, in no set order, so the
    // result is sorted before it is compared.
    std::vector<std::string> all = ListAllNames(dir.Folder());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<std::string>{".hidden.claim", ".publish", "logerror.log", "moved"}));

    // Each failure leaves what was there as it was: no half entry, no half claim.
    struct Case {
        const char* what;
        const char* call;
        int error;
        std::function<void()> act;
        long number;
    };
    // Each case fails one call of one operation; afterwards the log file, the absent claim and
    // folder, and `moved` must be as they were.
    const Case cases[] = {
        {"append", "write", ENOSPC, [&] { AppendToFile(file, "three\r\n"); }, failure::kFileIo},
        {"append", "open", EACCES, [&] { AppendToFile(file, "three\r\n"); }, failure::kPermissionDenied},
        {"claim", "write", ENOSPC, [&] { CreateExclusive(claim, "pid=3\n"); }, failure::kFileIo},
        {"claim", "open", EROFS, [&] { CreateExclusive(claim, "pid=3\n"); }, failure::kPermissionDenied},
        {"read", "read", EIO, [&] { ReadFileStart(file, 512); }, failure::kFileIo},
        {"mkdir", "mkdir", EIO, [&] { MakeFolder((dir / "new").string()); }, failure::kFileIo},
        {"rename", "rename", EACCES, [&] { Rename(moved, claim); }, failure::kPermissionDenied},
        {"list", "opendir", EIO, [&] { ListAllNames(dir.Folder()); }, failure::kFileIo},
        {"list", "readdir", EIO, [&] { ListAllNames(dir.Folder()); }, failure::kFileIo},
        {"list", "", 0, [&] { ListAllNames((dir / "absent").string()); }, failure::kPathNotFound},
    };
    for (const Case& c : cases) {
        try {
            SystemCallsOverride seam(Faulty(c.call, c.error));
            c.act();
            ADD_FAILURE() << c.what << " did not fail at " << c.call;
        } catch (const FileError& e) {
            EXPECT_EQ(e.Number(), c.number) << c.what << " " << c.call;
            // The absent-folder case injects no error, so only its failure number is checked.
            if (c.error) {
                EXPECT_EQ(e.Error(), c.error) << c.what;
                EXPECT_EQ(e.Call(), c.call) << c.what;
            }
        }
        EXPECT_EQ(ReadFile(file), "one\r\ntwo\r\n") << c.what;
        EXPECT_FALSE(fs::exists(claim)) << c.what;
        EXPECT_FALSE(fs::exists(dir / "new")) << c.what;
        EXPECT_EQ(ReadFile(moved), "pid=1\n") << c.what;
    }
}

TEST(StartProgram, PassesItsArgumentsAndTellsAProgramThatCannotStart) {
    TempDir dir;
    const fs::path said = dir / "said";
    // With nothing after the script, $0 is the first argument the program receives; the shell
    // writes a .part file and renames it, so the poll never reads a half-written file.
    StartProgram("/bin/sh", {"-c", "echo \"$0\" > " + said.string() + ".part && mv " + said.string() + ".part " +
                                      said.string()});
    // Polls up to 500 times at 10 ms, five seconds in all, because the started program runs on its
    // own while the test waits.
    for (int i = 0; i < 500 && !fs::exists(said); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The expected text shows that the program path is passed as the first argument.
    EXPECT_EQ(ReadFile(said), "/bin/sh\n");

    // The spawn error ENOENT becomes the file-not-found failure, with the program's path in the
    // description.
    SystemCallsOverride seam(Faulty("spawn", ENOENT));
    try {
        StartProgram("/opt/doz/ravirora");
        ADD_FAILURE() << "a program that cannot start was started";
    } catch (const FileError& e) {
        EXPECT_EQ(e.Number(), failure::kFileNotFound);
        EXPECT_EQ(e.Description(), "File not found: /opt/doz/ravirora");
    }
}

}  // namespace
}  // namespace doz
