// A received file's header as the message browser lists it: the file in unread/, the
// unread folder listed, its row selected, and the checks the browser makes before a load.
#include <cstddef>
#include <cstdint>

#include "browser/message_browser.h"
#include "fuzz/demo_world.h"
#include "qml_in/dispatch.h"

using namespace doz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::DemoWorld w(fuzz::DemoWorld::Runs::Read);
    const std::string path = w.Unread() + fuzz::DemoWorld::kFileName;
    fuzz::WriteBytes(path, data, size);
    Session& s = w.Begin(data, size);

    qml_in::ResetMessageState(s);
    qml_in::GetMessageDetails(s, path);
    {
        browser::MessageBrowser b(s);
        if (b.Rows().size() != 1) {
            std::fprintf(stderr, "fuzz: the browser listed %zu rows for one file\n", b.Rows().size());
            std::abort();
        }
        b.Select(0);
        b.okToLoad(fuzz::DemoWorld::kFileName, true);
        browser::FirstError(s, path);
        browser::ViewText(s, path);
    }

    w.End();
    return 0;
}
