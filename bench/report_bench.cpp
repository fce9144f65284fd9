// The adjustment report of an authorisation as a PDF. ReportScaling: the report's
// PDF for 3,000 adjusted lines against 300 (pages are laid out in time linear in the
// HTML, so bench/run holds it to 12). PdfLoad: loading a 3,000-item authorisation
// with its report written as PDF, as the command line does, against the same load
// without the PDF (held to 3).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include <unistd.h>

#include "authorisation_load.h"
#include "qt/report_pdf/report_pdf.h"
#include "ui/scripted_ui.h"

namespace {

using namespace doz;
using bench::LoadJob;

// The scripted user whose print preview writes the report as a PDF, in this process.
class PdfUi : public ui::ScriptedUi, public Windows {
public:
    PdfUi() : folder_(std::filesystem::temp_directory_path() / ("doz-bench-pdf-" + std::to_string(getpid()))) {
        std::filesystem::create_directories(folder_);
    }
    ~PdfUi() override { std::filesystem::remove_all(folder_); }
    void ShowReport(Session& s, const std::string& title, const std::string& name, const std::string& html) override {
        Windows::ShowReport(s, title, name, html);
        lastHtml = html;
        lastTitle = title;
        if (write) Write(html, name, title);
    }
    void Write(const std::string& html, const std::string& name, const std::string& title) const {
        std::string error;
        if (!report_pdf::WriteReportPdf(html, (folder_ / (name + ".pdf")).string(), title, &error, [](int) {})) {
            std::cerr << error << "\n";
            std::abort();
        }
    }
    bool write = true;
    std::string lastHtml, lastTitle;

private:
    std::filesystem::path folder_;
};

// The report's PDF alone, from the HTML a real load of that many items rendered.
void WriteReport(benchmark::State& state, int items) {
    PdfUi user;
    user.write = false;
    {
        LoadJob job(items, &user, &user);
        job.LoadMessage(job.Reset());
    }
    for (auto _ : state) user.Write(user.lastHtml, "r250", user.lastTitle);
    state.SetLabel(std::to_string(user.lastHtml.size() / 1024) + " KiB of HTML");
}

void Load(benchmark::State& state, bool pdf) {
    PdfUi user;
    user.write = pdf;
    LoadJob job(3000, &user, &user);
    for (auto _ : state) job.Load(state);
}

}  // namespace

BENCHMARK_CAPTURE(WriteReport, 300, 300)->Name("ReportScaling/floor")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(WriteReport, 3000, 3000)->Name("ReportScaling/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Load, without, false)->Name("PdfLoad/floor")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Load, with, true)->Name("PdfLoad/ours")->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
