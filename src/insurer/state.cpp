/*
 * Keeps PeerState's two maps in two plain-text files in its folder. The constructor loads both
 * once, and each change rewrites its file whole. "answered" holds a 64-character SHA-256 hex, a
 * blank and the package name on each line. "claims" holds repairer, tab, quote number, tab, claim.
 * Lines of any other shape are dropped on load and are gone after the next save.
 */
#include "insurer/state.h"

#include <filesystem>
#include <sstream>

#include "core/file_system.h"

namespace doz::insurer {

namespace {

constexpr const char* kAnswered = "answered";
constexpr const char* kClaims = "claims";

std::string ReadIfThere(const std::string& path) {
    // A missing file reads as empty, so a new folder starts with nothing answered and no claims.
    if (!Exists(path)) return "";
    std::string text;
    ReadFileInPieces(path, [&](std::string_view piece) { text.append(piece); });
    return text;
}

}  // namespace

PeerState::PeerState(std::string folder) : folder_(std::move(folder)) {
    if (!folder_.empty() && folder_.back() != '/') folder_ += '/';
    std::filesystem::create_directories(folder_);
    std::istringstream answered(ReadIfThere(folder_ + kAnswered));
    for (std::string line; std::getline(answered, line);) {
        const auto blank = line.find(' ');
        // Only a blank at position 64 counts, so a hash of any other length skips the line. The
        // name is everything after the blank and may hold blanks itself.
        if (blank == 64) answered_[line.substr(0, 64)] = line.substr(65);
    }
    std::istringstream claims(ReadIfThere(folder_ + kClaims));
    for (std::string line; std::getline(claims, line);) {
        const auto last = line.rfind('\t');
        // The last tab splits key from claim, and two tabs are required: "r\tq\tc" gives key
        // "r\tq" and claim "c".
        if (last != std::string::npos && line.find('\t') != last) claims_[line.substr(0, last)] = line.substr(last + 1);
    }
}

void PeerState::MarkAnswered(const std::string& sha256, const std::string& packageName) {
    // A later mark of the same hash replaces the stored name, and the whole file is rewritten on
    // each call.
    answered_[sha256] = packageName;
    SaveAnswered();
}

std::string PeerState::ClaimOf(const std::string& repairer, const std::string& quoteNo) const {
    const auto it = claims_.find(repairer + '\t' + quoteNo);
    return it == claims_.end() ? "" : it->second;
}

void PeerState::NoteClaim(const std::string& repairer, const std::string& quoteNo, const std::string& claim) {
    // Tabs and line ends would break the file's lines; such values are not remembered.
    for (const std::string* s : {&repairer, &quoteNo, &claim})
        if (s->find_first_of("\t\r\n") != std::string::npos) return;
    // Empty claims are never stored, and an unchanged claim skips the write.
    if (claim.empty() || ClaimOf(repairer, quoteNo) == claim) return;
    claims_[repairer + '\t' + quoteNo] = claim;
    SaveClaims();
}

void PeerState::SaveAnswered() const {
    std::string text;
    // A name holding a line break would split its line; Take passes names through Printable, which
    // turns control characters into '?'.
    for (const auto& [sha, name] : answered_) text += sha + ' ' + name + '\n';
    WriteFileAtomically(folder_ + kAnswered, text);
}

void PeerState::SaveClaims() const {
    std::string text;
    for (const auto& [key, claim] : claims_) text += key + '\t' + claim + '\n';
    WriteFileAtomically(folder_ + kClaims, text);
}

}  // namespace doz::insurer
