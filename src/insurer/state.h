#pragma once
// What the insurer remembers between passes, in a small folder of its own: the SHA-256
// of every package it has answered, so a package that comes again is not answered twice,
// and the claim each job was quoted under, for the answers whose message does not say it.
// Every file is replaced whole (hidden name, sync, rename).
// Failures: FileError from the file layer when the folder cannot be read or written.
#include <map>
#include <set>
#include <string>

namespace doz::insurer {

class PeerState {
public:
    // Reads the folder, making it when it is not there.
    explicit PeerState(std::string folder);

    const std::string& Folder() const { return folder_; }
    bool Answered(const std::string& sha256) const { return answered_.count(sha256) != 0; }
    void MarkAnswered(const std::string& sha256, const std::string& packageName);

    std::string ClaimOf(const std::string& repairer, const std::string& quoteNo) const;
    void NoteClaim(const std::string& repairer, const std::string& quoteNo, const std::string& claim);

    // Where the insurer's own log lines go.
    std::string LogPath() const { return folder_ + "insurer.log"; }

private:
    void SaveAnswered() const;
    void SaveClaims() const;
    std::string folder_;
    std::map<std::string, std::string> answered_;  // SHA-256 -> the package's name then
    std::map<std::string, std::string> claims_;    // repairer TAB quote -> claim
};

}  // namespace doz::insurer
