/*
 * Builds a version-change request as CR LF text from the call's repairer values and the host's
 * computer name and clock, and writes it into the home's unsent folder through AtomicFile.
 */
#include "host/version_change_sender.h"

#include "core/failure.h"
#include "core/file_system.h"
#include "core/path_style.h"
#include "core/picture.h"
#include "entry/session.h"

namespace doz::host {

namespace {

// One line per value: a line break inside a value would start a line of its own.
std::string OneLine(std::string_view text) {
    std::string r;
    // Drops control bytes and DEL, tabs included, so "A\r\nB" becomes "AB"; bytes from 0x80 up are
    // kept.
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) r += c;
    return r;
}

}  // namespace

bool VersionChangeSender::Send(Session& session, const std::string& code) {
    // The code goes into the file name and the body unfiltered, so it must pass this test first.
    if (!IsSafeFileNamePart(code)) return false;
    const Module& module = session.module;
    // Read once, so the file name and the Requested line carry the same time.
    const DateTime now = module.Host().clock();
    const std::string folder = session.call.EcomHome + "unsent" + Separator(module.Host().style);
    const std::string name = "DOV_" + code + "_" + FormatDate(now, "yyyyMMddHHmmss") + ".txt";
    const std::string text =
        "DOV Version Change\r\n"
        "TargetVersion=" +
        code +
        "\r\n"
        "RepairerID=" +
        OneLine(session.call.RepairerID) +
        "\r\n"
        "RepairerABN=" +
        OneLine(session.call.RepairerABN) +
        "\r\n"
        "RepairerName=" +
        OneLine(session.call.RepairerName) +
        "\r\n"
        "Computer=" +
        OneLine(module.Host().computerName()) +
        "\r\n"
        "Requested=" +
        FormatDate(now, "yyyy-MM-dd HH:mm:ss") + "\r\n";
    try {
        AtomicFile file;
        file.Open(folder + name);
        file.Write(text);
        file.Commit();
    } catch (const Failure&) {
        // Only Failure becomes false; other exceptions propagate to the caller.
        return false;
    }
    return true;
}

}  // namespace doz::host
