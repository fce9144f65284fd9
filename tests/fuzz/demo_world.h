#pragma once
// The demo installation `doz demo` makes, in a throwaway folder, with a module and a
// session of its own over it, for the targets that read from unread/ as a shop does.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "entry/module.h"
#include "entry/session.h"
#include "fuzz/fuzz_support.h"
#include "hosting/installer.h"
#include "support/temp_dir.h"

namespace doz::fuzz {

class DemoWorld {
public:
    // Loads: a run may change the job database and the mailbox as a load does.
    // Otherwise only the error log and the received file itself.
    enum class Runs { Load, Read };
    explicit DemoWorld(Runs runs);
    ~DemoWorld();

    const hosting::Installation& Inst() const { return inst_; }
    std::string Unread() const { return inst_.ecomHome + "unread/"; }
    // The received file, under the name a run gives it.
    static constexpr const char* kFileName = "in.xml";

    // Watches the opens, then a session opened anew on the job database as it was installed; the run's input
    // picks the user's answers.
    Session& Begin(const std::uint8_t* data, std::size_t size);
    // Closes the session and the database, checks what the run left and puts the
    // installation back.
    void End();

private:
    test::TempDir dir_;
    hosting::Installation inst_;
    std::unique_ptr<Module> module_;
    AutoUi ui_;
    std::unique_ptr<Session> session_;
    std::unique_ptr<Sandbox> sandbox_;
};

}  // namespace doz::fuzz
