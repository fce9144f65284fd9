// The transfer agent against OpenSSH's own sftp, on the throwaway server bench/run starts
// (DOZ_TEST_SFTP): sending 1,000 packages of 20 KB (a whole pass: connect, put under a
// hidden name, sizes checked, renamed, journaled, moved to transferred/) against
// `sftp -b` putting the same files; receiving 1,000 messages of 20 KB (a whole pass:
// get, sync, checked, journaled, renamed into unread/, removed from the server) against
// `sftp -b` getting them. bench/run holds each ours / floor to at most 2.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "transfer/agent.h"

// Passed to posix_spawnp, so sftp inherits this process's environment.
extern char** environ;

namespace {

using namespace doz;
namespace fs = std::filesystem;

constexpr int kFiles = 1000;
// 20 * 1024 = 20,480 bytes per package and, roughly, per message.
constexpr std::size_t kBytes = 20 * 1024;

// Reads only the first line, without its newline.
std::string Slurp(const fs::path& p) {
    std::ifstream in(p);
    std::string s;
    std::getline(in, s);
    return s;
}

void Write(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

class Bench {
public:
    Bench() {
        const char* server = std::getenv("DOZ_TEST_SFTP");
        if (!server) {
            std::cerr << "transfer_bench: no SFTP server (bench/run starts one as DOZ_TEST_SFTP)\n";
            // Exits with status 2 instead of aborting, so the run reports a missing server rather
            // than a crash.
            std::exit(2);
        }
        server_ = server;
        // The process id keeps concurrent runs on one server in separate folders under exchange/.
        own_ = "bench-" + std::to_string(::getpid());
        remote_ = server_ / "exchange" / own_;
        work_ = fs::temp_directory_path() / ("doz-transfer-bench-" + std::to_string(::getpid()));
        fs::create_directories(work_ / "packages");
        fs::create_directories(work_ / "messages");
        // A fixed seed makes the package bytes and message numbers the same in every run.
        std::mt19937 random(7);
        for (int i = 0; i < kFiles; ++i) {
            std::string package(kBytes, '\0');
            for (char& c : package) c = static_cast<char>(random());
            Write(work_ / "packages" / Name("R77_", i, ".zip"), package);
            std::string message = "<QML_Quote><MessageNo>" + std::to_string(i) + "</MessageNo>";
            while (message.size() + 40 < kBytes) message += "<Text>" + std::to_string(random()) + " line</Text>\n";
            Write(work_ / "messages" / Name("", i, "_002.xml"), message + "</QML_Quote>\n");
        }
        exchange_.address = Slurp(server_ / "address");
        exchange_.user = Slurp(server_ / "user");
        exchange_.keyFile = (server_ / "client_key").string();
        exchange_.knownHosts = (server_ / "known_hosts").string();
        exchange_.outbox = own_ + "/outbox";
        exchange_.inbox = own_ + "/inbox";
        // The text after the last ':' of the address; with no colon, npos + 1 wraps to 0 and the
        // whole address is taken.
        port_ = exchange_.address.substr(exchange_.address.rfind(':') + 1);
        std::ofstream put(work_ / "put.batch"), get(work_ / "get.batch");
        put << "cd " << own_ << "/outbox\n";
        // lcd makes the get batch land its files in got/, which Prepare empties before each pass.
        get << "cd " << own_ << "/inbox\nlcd " << (work_ / "got").string() << "\n";
        for (int i = 0; i < kFiles; ++i) {
            put << "put " << (work_ / "packages" / Name("R77_", i, ".zip")).string() << "\n";
            get << "get " << Name("", i, "_002.xml") << "\n";
        }
    }
    ~Bench() {
        fs::remove_all(work_);
        // The remote folder is reached directly on the file system through the server's folder.
        fs::remove_all(remote_);
    }

    // A fresh mailbox home and exchange folders; the files to send in unsent/ or the
    // messages waiting in the exchange's inbox.
    void Prepare(bool sending) {
        // Earlier results are removed first, so each pass starts from empty folders.
        fs::remove_all(work_ / "home");
        fs::remove_all(work_ / "got");
        fs::remove_all(remote_);
        for (const char* f : {"unread", "read", "sent", "unsent"}) fs::create_directories(work_ / "home" / f);
        fs::create_directories(work_ / "got");
        fs::create_directories(remote_ / "outbox");
        fs::create_directories(remote_ / "inbox");
        // Copying a folder without options copies the files directly inside it, which is all these
        // folders hold.
        if (sending)
            fs::copy(work_ / "packages", work_ / "home" / "unsent");
        else
            fs::copy(work_ / "messages", remote_ / "inbox");
    }

    void Agent(bool sending) {
        transfer::AgentSettings settings;
        settings.home = (work_ / "home").string() + "/";
        settings.exchange = exchange_;
        transfer::PassObserver quiet;
        const transfer::PassSummary s = transfer::Agent(settings).Pass(quiet);
        // The pass must end with status 0 and move every file in the requested direction;
        // otherwise its summary is printed and the run aborts.
        if (s.ExitStatus() != 0 || (sending ? s.sent : s.received) != kFiles) {
            std::cerr << "transfer_bench: " << s.Text() << "\n";
            std::abort();
        }
    }

    void Sftp(bool sending) {
        const std::string batch = (work_ / (sending ? "put.batch" : "get.batch")).string();
        // BatchMode and strict host-key checking keep sftp from prompting; in batch mode a failing
        // command ends the batch with a nonzero status.
        std::vector<std::string> args = {"sftp", "-q", "-b", batch, "-P", port_, "-i", exchange_.keyFile,
                                         "-o", "UserKnownHostsFile=" + exchange_.knownHosts,
                                         "-o", "StrictHostKeyChecking=yes", "-o", "BatchMode=yes",
                                         exchange_.user + "@127.0.0.1"};
        std::vector<char*> argv;
        // The pointers come from args, which must outlive the spawn.
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        // Only standard output goes to /dev/null; sftp's errors still reach the terminal.
        posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid, "sftp", &quiet, nullptr, argv.data(), environ) != 0) std::abort();
        posix_spawn_file_actions_destroy(&quiet);
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
    }

private:
    static std::string Name(const char* prefix, int i, const char* suffix) {
        char number[16];
        // Zero-padded to five digits: i = 42 gives "00042", so R77_00042.zip or 00042_002.xml.
        std::snprintf(number, sizeof number, "%05d", i);
        return prefix + std::string(number) + suffix;
    }

    fs::path server_, remote_, work_;
    std::string own_, port_;
    transfer::ExchangeSettings exchange_;
};

Bench& Shared() {
    // One Bench for all four benchmarks, so the files are generated once per process.
    static Bench bench;
    return bench;
}

// sending chooses the direction and ours chooses the agent or sftp; Prepare runs with the timer
// paused.
template <bool sending, bool ours>
void Run(benchmark::State& state) {
    Bench& b = Shared();
    for (auto _ : state) {
        state.PauseTiming();
        b.Prepare(sending);
        state.ResumeTiming();
        if (ours)
            b.Agent(sending);
        else
            b.Sftp(sending);
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}

}  // namespace

// Each benchmark is timed on a single pass of all the files.
BENCHMARK(Run<true, true>)->Name("SftpSend/ours")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(Run<true, false>)->Name("SftpSend/floor")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(Run<false, true>)->Name("SftpReceive/ours")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(Run<false, false>)->Name("SftpReceive/floor")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

BENCHMARK_MAIN();
