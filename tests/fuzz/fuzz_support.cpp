/*
 * Replaces the C library's six file-opening calls with versions that, while a watch is on, turn
 * each path into an absolute one and abort the run when it lies outside the installation root (or,
 * for reading, outside a short list of system places), then pass the call on to the real function.
 * WatchOpens sets the root and turns the watch on; Verify turns it off around its own work and
 * back on only for an allowed open. Sandbox records the size, write time and kind of every entry
 * under a root when it is built, so Check can later compare a fresh record with it and Restore can
 * delete additions and rewrite the kept files. AutoUi answers each question from successive bits
 * of a hash of the run's input, and LLVMFuzzerInitialize chooses TMPDIR before any target sets up
 * its installation.
 */
#include "fuzz/fuzz_support.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Set by WatchOpens and StopWatching; Verify also clears it while it works, so opens made inside
// the check itself are not checked.
bool g_watching = false;
std::string g_root;

// Read-only places the C library, libxml2 and SQLite may look at during a run; kept short
// on purpose: anything else a run opens is a finding.
constexpr const char* kReadOnlyPlaces[] = {"/usr/", "/etc/", "/proc/", "/sys/devices/system/cpu/", "/dev/urandom",
                                           "/dev/random", "/dev/null"};

// A plain prefix test; because g_root always ends in '/', a root of /tmp/a/ does not take in
// /tmp/ab/x.
bool Under(const std::string& path, const std::string& place) { return path.compare(0, place.size(), place) == 0; }

// A relative path is resolved against the working folder, or against the folder dirfd names
// through /proc/self/fd; when either lookup fails the path comes back as given, and a null path
// comes back empty. lexically_normal folds "..", so root/../etc/x is judged as /etc/x and not as a
// path under the root.
std::string Absolute(int dirfd, const char* path) {
    if (!path) return "";
    std::string base;
    if (path[0] != '/') {
        char buf[4096];
        if (dirfd == AT_FDCWD) {
            if (!getcwd(buf, sizeof buf)) return path;
            base = buf;
        } else {
            const std::string link = "/proc/self/fd/" + std::to_string(dirfd);
            const ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
            if (n < 0) return path;
            base.assign(buf, static_cast<std::size_t>(n));
        }
        base += "/";
    }
    return fs::path(base + path).lexically_normal().string();
}

// libFuzzer writing down the input of a crash that happened while watching.
bool FindingFile(const std::string& path) {
    // A kind may appear anywhere in the file name, so both crash-abc and out/crash-abc match.
    const std::string name = fs::path(path).filename().string();
    for (const char* kind : {"crash-", "leak-", "timeout-", "oom-", "slow-unit-", "mismatch-"})
        if (name.find(kind) != std::string::npos) return true;
    return false;
}

void Verify(int dirfd, const char* path, bool writing) {
    if (!g_watching) return;
    // The watch is switched back on at the end of this function only when the open is allowed; a
    // refused open aborts anyway.
    g_watching = false;  // what follows may open files of its own
    const std::string p = Absolute(dirfd, path);
    if (writing && FindingFile(p)) return;  // and the watch stays off: the run is over
    bool ok = Under(p, g_root);
    // A write must fall under the root; a read may also fall in one of the read-only places.
    if (!ok && !writing)
        for (const char* place : kReadOnlyPlaces) ok = ok || Under(p, place);
    if (!ok) {
        std::fprintf(stderr, "fuzz: a run opened %s for %s outside its installation %s\n", p.c_str(),
                     writing ? "writing" : "reading", g_root.c_str());
        std::abort();
    }
    g_watching = true;
}

// Any access mode other than read-only counts as writing, as does O_CREAT, O_TRUNC or O_APPEND
// even together with O_RDONLY.
bool Writes(int flags) { return (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC | O_APPEND)); }
// An fopen mode that contains 'w', 'a' or '+' writes, so "r" and "rb" read and "r+" writes; a null
// mode counts as reading.
bool Writes(const char* mode) { return mode && (std::strpbrk(mode, "wa+") != nullptr); }

template <typename F>
F Real(const char* name) {
    // RTLD_NEXT finds the next definition after this one in the lookup order, which is the C
    // library's own.
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// The variadic mode argument is present only with O_CREAT or O_TMPFILE; O_TMPFILE is tested as all
// its bits because it shares a bit with O_DIRECTORY. The mode is read as int because a variadic
// mode_t arrives promoted.
mode_t ModeOf(int flags, va_list ap) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(ap, int)) : 0;
}

}  // namespace

// The C library's entry points, watched; the real ones come next in the lookup order.
extern "C" {

int open(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    // The optional mode is taken out of the argument list before the check and is always handed
    // on, as 0 when the caller gave none.
    const mode_t mode = ModeOf(flags, ap);
    va_end(ap);
    Verify(AT_FDCWD, path, Writes(flags));
    // Looked up once, on the first call, and kept for every later one.
    static auto real = Real<int (*)(const char*, int, ...)>("open");
    return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = ModeOf(flags, ap);
    va_end(ap);
    Verify(AT_FDCWD, path, Writes(flags));
    static auto real = Real<int (*)(const char*, int, ...)>("open64");
    return real(path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = ModeOf(flags, ap);
    va_end(ap);
    Verify(dirfd, path, Writes(flags));
    static auto real = Real<int (*)(int, const char*, int, ...)>("openat");
    return real(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = ModeOf(flags, ap);
    va_end(ap);
    Verify(dirfd, path, Writes(flags));
    static auto real = Real<int (*)(int, const char*, int, ...)>("openat64");
    return real(dirfd, path, flags, mode);
}

FILE* fopen(const char* path, const char* mode) {
    Verify(AT_FDCWD, path, Writes(mode));
    static auto real = Real<FILE* (*)(const char*, const char*)>("fopen");
    return real(path, mode);
}

FILE* fopen64(const char* path, const char* mode) {
    Verify(AT_FDCWD, path, Writes(mode));
    static auto real = Real<FILE* (*)(const char*, const char*)>("fopen64");
    return real(path, mode);
}

}  // extern "C"

namespace doz::fuzz {

void WatchOpens(const std::string& root) {
    // Normalised and given a trailing slash so Under compares whole folder names.
    g_root = fs::path(root).lexically_normal().string();
    if (g_root.back() != '/') g_root += '/';
    g_watching = true;
}

void StopWatching() { g_watching = false; }

// The file is truncated first; a failure to open or write is not reported.
void WriteBytes(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    // A file that cannot be opened yields an empty string.
    s << in.rdbuf();
    return s.str();
}

Sandbox::Sandbox(std::string root, std::vector<std::string> mayChange, std::vector<std::string> keep)
    : root_(std::move(root)), mayChange_(std::move(mayChange)) {
    // With the trailing slash root_ + relative path names the file directly.
    if (root_.back() != '/') root_ += '/';
    // Kept files are read before the baseline is taken, so Restore writes back their contents as
    // they were at setup.
    for (const std::string& k : keep) kept_[k] = ReadBytes(root_ + k);
    baseline_ = Take();
}

std::map<std::string, Sandbox::Stamp> Sandbox::Take() const {
    std::map<std::string, Stamp> out;
    std::error_code ec;
    // An error ends the walk early, without failing; the result is ordered by relative path.
    for (auto it = fs::recursive_directory_iterator(root_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string relative = it->path().lexically_relative(root_).string();
        Stamp st;
        st.folder = it->is_directory(ec);
        // A folder's own time moves with every file made in it; its being there is what counts.
        if (!st.folder) {
            st.size = it->file_size(ec);
            st.mtime = it->last_write_time(ec).time_since_epoch().count();
        }
        // Keyed by the path relative to the root, for example unread/x.xml.
        out[relative] = st;
    }
    return out;
}

bool Sandbox::MayChange(const std::string& relative) const {
    for (const std::string& pattern : mayChange_)
        if (fnmatch(pattern.c_str(), relative.c_str(), FNM_PATHNAME) == 0) return true;
    return false;
}

void Sandbox::Check() const {
    const auto now = Take();
    auto fail = [&](const std::string& what, const std::string& path) {
        std::fprintf(stderr, "fuzz: the run %s %s%s, which it may not change\n", what.c_str(), root_.c_str(),
                     path.c_str());
        std::abort();
    };
    // Removed and changed entries are found first, added ones after; the first one found that no
    // pattern allows aborts the run.
    for (const auto& [path, st] : baseline_) {
        const auto found = now.find(path);
        if (found == now.end()) {
            if (!MayChange(path)) fail("removed", path);
        } else if ((found->second.size != st.size || found->second.mtime != st.mtime ||
                    found->second.folder != st.folder) &&
                   !MayChange(path)) {
            fail("changed", path);
        }
    }
    for (const auto& [path, st] : now)
        if (!baseline_.count(path) && !MayChange(path)) fail("added", path);
}

void Sandbox::Restore() const {
    const auto now = Take();
    std::error_code ec;
    // Deepest first, so a folder the run made goes after what it holds.
    for (auto it = now.rbegin(); it != now.rend(); ++it)
        if (!baseline_.count(it->first)) fs::remove_all(root_ + it->first, ec);
    // Only paths the baseline lacks are deleted; other entries stay as the run left them, except
    // the kept files, which are rewritten in full here.
    for (const auto& [path, bytes] : kept_) {
        std::ofstream out(root_ + path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
}

void AutoUi::Reset(const std::uint8_t* data, std::size_t size) {
    // FNV-1a
    std::uint64_t h = 1469598103934665603ull;
    // The same input always gives the same 64 bits.
    for (std::size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 1099511628211ull;
    bits_ = h;
    // Questions start again from bit 0 for each new input.
    used_ = 0;
}

// Each call uses the next bit and wraps after 64, so the 65th question gets the same answer as the
// first.
bool AutoUi::Next() { return (bits_ >> (used_++ % 64)) & 1u; }

ui::Answer AutoUi::ShowMessage(const ui::MessageBox& box) {
    switch (box.buttons) {
        case ui::Buttons::OK: return ui::Answer::OK;
        case ui::Buttons::YesNo: return Next() ? ui::Answer::Yes : ui::Answer::No;
        // Uses one bit when it is 1 (Yes) and two otherwise: a second 1 gives No, a 0 gives
        // Cancel.
        case ui::Buttons::YesNoCancel: return Next() ? ui::Answer::Yes : (Next() ? ui::Answer::No : ui::Answer::Cancel);
    }
    // Reached only by a button value the switch does not list.
    return ui::Answer::OK;
}

std::optional<std::string> AutoUi::InputBox(const std::string&, const std::string&, const std::string& defaultText) {
    // One bit decides between taking the default text and cancelling.
    if (Next()) return defaultText;
    return std::nullopt;
}

std::string AutoUi::AskLocation() { return Next() ? "R" : "C"; }

std::string AutoUi::AskInvoiceDate() { return Next() ? "13/12/2026" : ""; }

// Always declined, and without using a bit.
std::optional<std::string> AutoUi::AskPassword() { return std::nullopt; }

}  // namespace doz::fuzz

// Before any target makes its installation: in memory when the machine has a tmpfs
// there, so the syncs a load makes cost nothing (DOZ_FUZZ_TMPDIR picks another place).
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // DOZ_FUZZ_TMPDIR wins when set; otherwise /dev/shm is used only if it is a folder this
    // process can write, and failing both TMPDIR stays as it was.
    const char* chosen = std::getenv("DOZ_FUZZ_TMPDIR");
    std::error_code ec;
    if (chosen)
        setenv("TMPDIR", chosen, 1);
    else if (fs::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0)
        setenv("TMPDIR", "/dev/shm", 1);
    return 0;
}
