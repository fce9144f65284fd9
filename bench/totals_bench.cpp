// The two totals of a loaded quote (the insurer's view and the job's category totals)
// over 10,000 and 100,000 items held in memory. Each total reads every row once and
// then a short list of values, so the work per item is flat; the 100,000-item record
// set (some 64 MB) no longer fits the processor's cache where the 10,000-item one does,
// which costs about twice as much per item.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "entry/session.h"
#include "qml_in/totals.h"
#include "settings/registry.h"
#include "ui/scripted_ui.h"

namespace {

using namespace doz;
namespace fs = std::filesystem;

class TotalsJob {
public:
    explicit TotalsJob(int count)
        : items_({{"itemid", FieldType::Integer},
                  {"seq_no", FieldType::Integer},
                  {"itemno", FieldType::Text},
                  {"category", FieldType::Text},
                  {"rrhour", FieldType::Double},
                  {"qty", FieldType::Integer},
                  {"rahour", FieldType::Double},
                  {"pthour", FieldType::Double},
                  {"rr_rate2", FieldType::Double},
                  {"opg_rate", FieldType::Double},
                  {"unitcost", FieldType::Double},
                  {"report_on", FieldType::Boolean},
                  {"delitem", FieldType::Boolean},
                  {"deleteditem", FieldType::Integer},
                  {"tosend", FieldType::Text},
                  {"mesgno", FieldType::Text}}),
          header_({{"Total", FieldType::Double},
                   {"prttotal", FieldType::Double},
                   {"mistotal", FieldType::Double},
                   {"quotechanged", FieldType::Boolean}}) {
        std::string pattern = (fs::temp_directory_path() / "doz-bench-XXXXXX").string();
        root_ = mkdtemp(pattern.data());
        Platform platform;
        platform.moduleFolder = "/";
        module_ = std::make_unique<Module>(
            settings::Registry((root_ / "m.reg").string(), (root_ / "u.reg").string()), platform);
        session_ = std::make_unique<Session>(*module_, ui_);

        static const char* kCategories[] = {"PRT", "R&R", "RA", "PAINT", "OPG", "MIS"};
        for (int i = 1; i <= count; ++i) {
            items_.AddNew();
            items_.Set("itemid", i);
            items_.Set("seq_no", i);
            items_.Set("itemno", std::to_string(100 + i % 900));
            items_.Set("category", kCategories[i % 6]);
            items_.Set("rrhour", 1.5);
            items_.Set("qty", 2);
            items_.Set("rahour", 2.0);
            items_.Set("pthour", 1.0);
            items_.Set("rr_rate2", 82.0);
            items_.Set("opg_rate", 80.0);
            items_.Set("unitcost", 45.5);
            items_.Set("report_on", i % 17 == 0);
            items_.Set("delitem", i % 13 == 0);
            // Every tenth row replaces the one before it, every other one of those already sent.
            items_.Set("deleteditem", i % 10 == 0 ? Value(i - 1) : Value());
            items_.Set("tosend", i % 13 == 0 ? "D" : i % 10 == 0 ? "A" : "");
            items_.Set("mesgno", i % 20 == 0 ? Value("003") : Value());
            items_.Update();
        }
        header_.AddNew();
        header_.Update();
    }
    ~TotalsJob() {
        session_.reset();
        module_.reset();
        fs::remove_all(root_);
    }

    double Run() {
        const double total = FQTotal(*session_, items_);
        qml_in::Quote1CatTotals(*session_, header_, items_);
        if (session_->ErrorReported()) std::abort();
        return total + header_["Total"].AsDouble();
    }

private:
    fs::path root_;
    ui::ScriptedUi ui_;
    std::unique_ptr<Module> module_;
    std::unique_ptr<Session> session_;
    db::Recordset items_;
    db::Recordset header_;
};

void Totals(benchmark::State& state, int items) {
    TotalsJob job(items);
    for (auto _ : state) benchmark::DoNotOptimize(job.Run());
    state.SetItemsProcessed(state.iterations() * items);
}

}  // namespace

BENCHMARK_CAPTURE(Totals, 10000, 10000)
    ->Name("TotalsScaling/floor")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);
BENCHMARK_CAPTURE(Totals, 100000, 100000)
    ->Name("TotalsScaling/ours")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

BENCHMARK_MAIN();
