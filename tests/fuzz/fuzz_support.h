#pragma once
// What every fuzz target shares: the watch on the files a run opens, the check of what
// a run left in its installation (and putting the installation back), and a user that
// answers every question at once.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ui/ui.h"

namespace doz::fuzz {

// While watching, a file opened outside `root` for writing, or outside it and the
// read-only system places for reading, aborts the run with its path.
void WatchOpens(const std::string& root);
void StopWatching();

// A run's installation: its files as they were when it was set up, the paths a run
// may change (patterns relative to the root, fnmatch style), and the files put back
// byte for byte after every run. Everything else must be left exactly as it was.
class Sandbox {
public:
    Sandbox(std::string root, std::vector<std::string> mayChange, std::vector<std::string> keep);

    const std::string& Root() const { return root_; }
    // Aborts, naming the path, when the run changed, added or removed anything it may not.
    void Check() const;
    // Removes what the run added and puts the kept files back.
    void Restore() const;

private:
    struct Stamp {
        std::uintmax_t size = 0;
        std::int64_t mtime = 0;
        bool folder = false;
    };
    std::map<std::string, Stamp> Take() const;
    bool MayChange(const std::string& relative) const;

    std::string root_;
    std::vector<std::string> mayChange_;
    std::map<std::string, std::string> kept_;  // relative path, bytes
    std::map<std::string, Stamp> baseline_;
};

// Answers from the bits of the input's hash, question by question, so a run is the same
// every time its input is and both answers of a question get tried across inputs.
class AutoUi : public ui::Ui {
public:
    void Reset(const std::uint8_t* data, std::size_t size);
    ui::Answer ShowMessage(const ui::MessageBox& box) override;
    std::optional<std::string> InputBox(const std::string& prompt, const std::string& title,
                                        const std::string& defaultText) override;
    std::string AskLocation() override;
    std::string AskInvoiceDate() override;
    std::optional<std::string> AskPassword() override;

private:
    bool Next();
    std::uint64_t bits_ = 0;
    unsigned used_ = 0;
};

void WriteBytes(const std::string& path, const std::uint8_t* data, std::size_t size);
std::string ReadBytes(const std::string& path);

}  // namespace doz::fuzz
