/*
 * Pure text rules for folders and file names under a chosen PathStyle: the style picks the
 * separator and drive form, default folders come from a drive or a server's share, and names are
 * checked or wildcard-matched without touching any file system.
 */
#include "core/path_style.h"

#include "core/text.h"

namespace doz {

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

char Separator(PathStyle style) { return style == PathStyle::Windows ? '\\' : '/'; }

PathStyle NativePathStyle() {
#ifdef _WIN32
    return PathStyle::Windows;
#else
    return PathStyle::Posix;
#endif
}

std::string ModuleDrive(PathStyle style, std::string_view moduleFolder) {
    if (style == PathStyle::Posix) return "/";
    return std::string(moduleFolder.substr(0, 1)) + ":\\";
}

std::string DefaultFolder(PathStyle style, bool serverIsLocal, std::string_view drive,
                          std::string_view serverName, std::string_view folderName) {
    const std::string sep(1, Separator(style));
    // A remote server gives its hidden share: Windows style, server SRV and folder orbdoc make
    // "\\SRV\orbdoc$\".
    if (!serverIsLocal) return sep + sep + std::string(serverName) + sep + std::string(folderName) + "$" + sep;
    return std::string(drive) + std::string(folderName) + sep;
}

std::string ZipPathFor(PathStyle style, std::string_view ecomHome) {
    // The whole home is upper-cased before replacing, so only "ORBDOC" needs matching:
    // "c:\orbdoc\" becomes "C:\orbzip\".
    if (style == PathStyle::Windows) return ReplaceAll(ToUpper(ecomHome), "ORBDOC", "orbzip");
    return ReplaceAllIgnoreCase(ecomHome, "orbdoc", "orbzip");
}

std::string DefaultPathDefault(PathStyle style) {
    return style == PathStyle::Windows ? "c:\\orbit32\\" : "/orbit32/";
}

// No separator is added, so a folder text without its trailing one runs straight into the name.
std::string JoinPath(PathStyle /*style*/, std::string_view folder, std::string_view name) {
    std::string r(folder);
    r += name;
    return r;
}

bool MatchesPattern(std::string_view name, std::string_view pattern) {
    // Greedy match with one back-tracking point: the last '*' seen.
    std::size_t n = 0, p = 0;
    std::size_t starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || Lower(pattern[p]) == Lower(name[n]))) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (starP != std::string_view::npos) {
            // Retry from the last '*', letting it swallow one more name character: for "a*c"
            // against "abxc" the star absorbs b, then x, before c matches.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // Trailing stars match the empty rest, so "abc*" matches "abc".
    return p == pattern.size();
}

std::string FileName(std::string_view path) {
    // Either separator counts whatever the style; a path ending in a separator gives an empty
    // name.
    const auto cut = path.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

bool IsSafeFileNamePart(std::string_view s) {
    if (s.empty() || s.find("..") != std::string_view::npos) return false;
    for (const char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || c == ':' || u < 0x20 || u == 0x7F) return false;
    }
    return true;
}

}  // namespace doz
