#pragma once
// A pass's progress as the agent prints it at a terminal: each file as it goes, with the
// files and bytes of the pass, then a summary.
#include <ostream>

#include "transfer/agent.h"

class ConsoleProgress : public doz::transfer::PassObserver {
public:
    explicit ConsoleProgress(std::ostream& out) : out_(out) {}
    void Connected(const std::string& where) override;
    void Sending(int files, std::uint64_t bytes) override;
    void Receiving(int files, std::uint64_t bytes) override;
    void Finished(const doz::transfer::FileReport& report) override;
    void Recovered(const std::string& what) override;
    void Summary(const doz::transfer::PassSummary& summary);

private:
    std::ostream& out_;
    int done_ = 0, files_ = 0;
    std::uint64_t bytesDone_ = 0, bytes_ = 0;
};
