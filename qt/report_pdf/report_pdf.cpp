#include "report_pdf.h"

#include "paged_report.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPdfWriter>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>

#include "core/file_system.h"

namespace doz::report_pdf {

namespace {

bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// What the child wrote, its lines trimmed and joined, cut to a length a message can carry.
std::string OneLine(const std::string& said) {
    std::string line;
    std::size_t start = 0;
    while (start < said.size()) {
        std::size_t end = said.find('\n', start);
        if (end == std::string::npos) end = said.size();
        std::string part = said.substr(start, end - start);
        while (!part.empty() && std::isspace(static_cast<unsigned char>(part.back()))) part.pop_back();
        std::size_t lead = 0;
        while (lead < part.size() && std::isspace(static_cast<unsigned char>(part[lead]))) ++lead;
        if (lead < part.size()) line += (line.empty() ? "" : " ") + part.substr(lead);
        start = end + 1;
    }
    constexpr std::size_t kMost = 600;
    if (line.size() > kMost) line = line.substr(0, kMost) + "...";
    return line;
}

// The pages written so far, on one line of stdout once writing has taken a second:
// stderr is the reason a child writer gives when it fails.
class ConsoleProgress {
public:
    ConsoleProgress() : start_(Clock::now()), terminal_(::isatty(STDOUT_FILENO) == 1) {}
    ~ConsoleProgress() {
        if (shown_ < 0) return;
        std::printf("%sWriting the report: %d pages\n", terminal_ ? "\r" : "", pages_);
        std::fflush(stdout);
    }
    void operator()(int pages) {
        pages_ = pages;
        const auto now = Clock::now();
        if (now - start_ < std::chrono::seconds(1)) return;
        // At a terminal the line is rewritten in place; in a log, a line now and then.
        const auto every = terminal_ ? std::chrono::milliseconds(100) : std::chrono::milliseconds(5000);
        if (shown_ >= 0 && now - last_ < every) return;
        last_ = now;
        shown_ = pages;
        std::printf(terminal_ ? "\rWriting the report: %d pages" : "Writing the report: %d pages\n", pages);
        std::fflush(stdout);
    }

private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point start_, last_;
    bool terminal_;
    int pages_ = 0, shown_ = -1;
};

}  // namespace

bool WriteReportPdf(const std::string& html, const std::string& pdfPath, const std::string& title,
                    std::string* error, const std::function<void(int)>& progress) {
    EnsureGuiApplication();
    const QFileInfo target(QString::fromStdString(pdfPath));
    if (!target.absoluteDir().exists()) return Fail(error, "Path not found: " + pdfPath);
    // Drawn in memory, then written whole: a PDF appears complete or not at all, and an
    // old one is replaced only by a finished one.
    QByteArray pdf;
    bool drawn;
    {
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        PagedReport report(html);
        // The report names itself; the caller's title stands in for a layout without one.
        writer.setTitle(report.Title().isEmpty() ? QString::fromStdString(title) : report.Title());
        writer.setCreator("DOZ");
        ConsoleProgress console;
        drawn = PrintReport(report, writer, 0, 0, progress ? progress : std::function<void(int)>(std::ref(console)));
    }
    if (!drawn || pdf.isEmpty()) return Fail(error, "Cannot write " + pdfPath);
    try {
        WriteFileAtomically(target.absoluteFilePath().toStdString(), std::string_view(pdf.constData(), pdf.size()));
    } catch (const Failure&) {
        return Fail(error, "Cannot write " + pdfPath);
    }
    return true;
}

bool WriteReportPdfInChild(const std::string& html, const std::string& pdfPath, const std::string& title,
                           std::string* error) {
    if (QCoreApplication::instance()) return WriteReportPdf(html, pdfPath, title, error);
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0)
        return Fail(error, std::string("the PDF writer cannot be started: ") + std::strerror(errno));
    // Nothing the host has buffered may be written twice.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        const int e = errno;
        ::close(channel[0]);
        ::close(channel[1]);
        return Fail(error, std::string("the PDF writer cannot be started: ") + std::strerror(e));
    }
    if (child == 0) {
        // Everything Qt says becomes the reason the host tells.
        ::dup2(channel[1], STDERR_FILENO);
        std::string why;
        const bool written = WriteReportPdf(html, pdfPath, title, &why);
        if (!written) {
            why += "\n";
            const ssize_t n = ::write(STDERR_FILENO, why.data(), why.size());
            (void)n;
        }
        // No exit handlers: they are the host's, and so are its open files.
        ::_exit(written ? 0 : 1);
    }
    ::close(channel[1]);
    std::string said;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(channel[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        said.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(channel[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return Fail(error, std::string("the PDF writer was lost: ") + std::strerror(errno));
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;

    // A writer stopped while it wrote the file leaves its hidden temporary behind.
    const QFileInfo target(QString::fromStdString(pdfPath));
    QDir folder = target.absoluteDir();
    for (const QString& leftover :
         folder.entryList({"." + target.fileName() + ".??????"}, QDir::Files | QDir::Hidden | QDir::System))
        folder.remove(leftover);
    std::string reason = OneLine(said);
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        const char* name = ::strsignal(signal);
        reason += std::string(reason.empty() ? "" : " ") + "(the PDF writer ended on signal " +
                  std::to_string(signal) + (name ? std::string(", ") + name : std::string()) + ")";
    }
    if (reason.empty()) reason = "the PDF writer ended with status " + std::to_string(WEXITSTATUS(status));
    return Fail(error, reason);
}

}  // namespace doz::report_pdf
