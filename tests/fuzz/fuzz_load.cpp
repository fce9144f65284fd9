// The whole load of a received file from unread/ into the demo job database, alone as a
// run of the command line loads it; every question is answered at once.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/demo_world.h"
#include "qml_in/dispatch.h"

using namespace doz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::DemoWorld w(fuzz::DemoWorld::Runs::Load);
    fuzz::WriteBytes(w.Unread() + fuzz::DemoWorld::kFileName, data, size);
    Session& s = w.Begin(data, size);

    const qml_in::LoadOutcome outcome =
        qml_in::LoadMessage(s, w.Unread(), fuzz::DemoWorld::kFileName, qml_in::LoadMode::Alone);
    // DOZ_FUZZ_VERBOSE=1 tells each run's outcome: a seed that should load can be seen to.
    static const bool verbose = std::getenv("DOZ_FUZZ_VERBOSE") != nullptr;
    if (verbose) std::fprintf(stderr, "fuzz_load: outcome %d\n", static_cast<int>(outcome));

    w.End();
    return 0;
}
