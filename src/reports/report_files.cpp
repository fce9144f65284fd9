#include "reports/report_files.h"

#include <filesystem>

#include "core/atomic_file.h"
#include "core/failure.h"
#include "core/picture.h"

namespace doz::reports {

std::string DefaultReportDir(const std::string& ecomHome) { return ecomHome + "reports/"; }

std::string SaveReportHtml(const std::string& folder, const std::string& name, const DateTime& now,
                           const std::string& html) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw Failure(failure::kPathNotFound, "Path not found: " + folder);
    std::string dir = folder;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    const std::string stem = dir + name + "-" + FormatDate(now, "yyyyMMdd-HHmmss");
    std::string path = stem + ".html";
    for (int n = 2; fs::exists(path); ++n) path = stem + "-" + std::to_string(n) + ".html";
    AtomicFile file;
    file.Open(path);
    file.Write(html);
    file.Commit();
    return path;
}

}  // namespace doz::reports
