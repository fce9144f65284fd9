/*
 * Names and writes the files of shown reports: HTML saved under a time-stamped name that never
 * overwrites an earlier one, and the name offered when a report is saved as PDF.
 */
#include "reports/report_files.h"

#include <filesystem>
#include <string_view>
#include <vector>

#include "core/failure.h"
#include "core/file_system.h"
#include "core/picture.h"
#include "core/text.h"

namespace doz::reports {

std::string DefaultReportDir(const std::string& ecomHome) { return ecomHome + "reports/"; }

std::string SaveReportHtml(const std::string& folder, const std::string& name, const DateTime& now,
                           const std::string& html) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // An existing folder is not an error; only a folder that cannot be made is.
    fs::create_directories(folder, ec);
    if (ec) throw Failure(failure::kPathNotFound, "Path not found: " + folder);
    std::string dir = folder;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    const std::string stem = dir + name + "-" + FormatDate(now, "yyyyMMdd-HHmmss");
    std::string path = stem + ".html";
    // For example, if report-20240101-120000.html exists, the next tried is
    // report-20240101-120000-2.html, then -3.
    for (int n = 2; fs::exists(path); ++n) path = stem + "-" + std::to_string(n) + ".html";
    AtomicFile file;
    file.Open(path);
    file.Write(html);
    file.Commit();
    return path;
}

std::string PdfFileName(const std::string& quoteNo, const std::string& messageNo, const std::string& title) {
    const std::string quote(Trim(quoteNo));
    std::string number(Trim(messageNo));
    // For example, "2" becomes "002"; text that is not a number, or a number outside 0 to 999, is
    // kept as written.
    if (const auto n = ParseNumber(number); n && *n >= 0 && *n < 1000) number = FormatNumber(*n, "000");
    std::vector<std::string> parts;
    if (!quote.empty()) parts.push_back(quote);
    if (!number.empty()) parts.push_back(number);
    bool titled = false;
    std::string word;
    // The title names the job too, often; once is enough.
    auto endWord = [&] {
        // A word is dropped only when it equals the trimmed job number exactly.
        if (!word.empty() && word != quote) parts.push_back(word), titled = true;
        word.clear();
    };
    for (char c : title) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') endWord();
        else word += c;
    }
    endWord();
    // An empty title, or one holding only the job number, gives "Report".
    if (!titled) parts.push_back("Report");
    std::string name;
    for (const std::string& part : parts) name += (name.empty() ? "" : " ") + part;
    // Control characters are replaced too, so a title with a tab inside a word cannot break the
    // file name.
    for (char& c : name)
        if (std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos || static_cast<unsigned char>(c) < 32)
            c = '-';
    return name + ".pdf";
}

}  // namespace doz::reports
