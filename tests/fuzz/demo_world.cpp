#include "fuzz/demo_world.h"

#include <cstdlib>

#include "entry/ecom.h"
#include "hosting/host_values.h"

namespace doz::fuzz {

namespace {
const DateTime kNow{2026, 12, 13, 14, 5, 9};
}

DemoWorld::DemoWorld(Runs runs) : inst_(hosting::InstallDemo(dir_.Folder() + "demo")) {
    Platform p;
    p.moduleFolder = "/opt/orbit32/";
    p.computerName = [] { return std::string("SHOPPC"); };
    p.clock = [] { return kNow; };
    module_ = std::make_unique<Module>(settings::Registry(inst_.machineRegistry, inst_.userRegistry), std::move(p));
    // What a load may change, and nothing else:
    //  - the job database (SQLite's journal, WAL and shared-memory files beside it),
    //    put back from its installed bytes after every run;
    //  - the error log of the module's traps;
    //  - unread/: the received file, which a load moves out of it (hidden names of a
    //    move in progress included);
    //  - read/: where a load files the message under its job and number;
    //  - the mailbox's intent folder (.publish), made by the first change of the
    //    mailbox; an intent left in it after the run is a finding.
    // Reports a load shows go to the host's windows, and their kept copies into the job
    // database, so report files may not appear anywhere.
    std::vector<std::string> mayChange{"orbit32/logerror.log", std::string("orbdoc/unread/") + kFileName};
    std::vector<std::string> keep;
    if (runs == Runs::Load) {
        mayChange = {"orbit32/job.db",       "orbit32/job.db-journal", "orbit32/job.db-wal",
                     "orbit32/job.db-shm",   "orbit32/logerror.log",   "orbdoc/unread/*",
                     "orbdoc/unread/.*",     "orbdoc/read/*",          "orbdoc/read/.*",
                     "orbdoc/.publish"};
        keep = {"orbit32/job.db"};
    }
    sandbox_ = std::make_unique<Sandbox>(inst_.folder, std::move(mayChange), std::move(keep));
}

DemoWorld::~DemoWorld() {
    session_.reset();
    module_.reset();
}

Session& DemoWorld::Begin(const std::uint8_t* data, std::size_t size) {
    ui_.Reset(data, size);
    WatchOpens(inst_.folder);
    session_ = std::make_unique<Session>(*module_, ui_);
    auto connection = module_->Db().GetConnection();
    if (!connection) {
        std::fprintf(stderr, "fuzz: the demo job database does not open\n");
        std::abort();
    }
    const EcomArguments arguments = hosting::FillFromJobDatabase(*connection, {});
    if (!PrepareSession(*session_, arguments)) {
        std::fprintf(stderr, "fuzz: the module entry failed on the demo installation\n");
        std::abort();
    }
    return *session_;
}

void DemoWorld::End() {
    session_.reset();
    module_->Db().Drop();
    StopWatching();
    sandbox_->Check();
    sandbox_->Restore();
}

}  // namespace doz::fuzz
