// Writing a quote, and sending one whole (checks, write, zip, bookkeeping), for jobs of
// 200, 2,000 and 20,000 items (job in a SQLite file, message and zip on disk). The scans for replaced rows and the mechanical rate use an index built once
// per pass, so the time per item stays flat: bench/run holds t(20,000) / t(2,000) to at
// most 12 (ten times the items).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench_installation.h"
#include "db/connection.h"
#include "entry/ecom.h"
#include "hosting/job_database.h"
#include "menu/record_sets.h"
#include "menu/send_menu.h"
#include "qml_out/job_values.h"
#include "qml_out/message_files.h"
#include "qml_out/send_checks.h"
#include "qml_out/quote.h"
#include "settings/registry.h"
#include "ui/scripted_ui.h"

namespace {

using namespace doz;
namespace fs = std::filesystem;

// One installation with one job of the given size.
class QuoteJob {
public:
    explicit QuoteJob(int items) {
        auto c = db::Connection::OpenSqlite(inst_.DatabaseFile());
        db::Transaction t(*c);
        c->Execute("INSERT INTO Vendor (vendor_id, vendor_abn) VALUES (1, '51 824 753 556')");
        c->Execute("INSERT INTO quote1 (qtnno, qtndate, claim, insurer_id, rego, rr_rate, ra_rate, paint_rate, msgno, "
                   "quotetype, car_in, targetdate, kms, vlocation) VALUES ('B1', '2026-07-01 00:00:00', 'C1', 1, "
                   "'REG1', 82, 84, 92, '001', 'A', '2026-07-07 00:00:00', '2026-07-10 00:00:00', 1000, 'R')");
        c->Execute("INSERT INTO car (rego, paint_gp, xmission) VALUES ('REG1', 'M1', 'A')");
        c->Execute("INSERT INTO quote3 (qtnno, subquote, remarks) VALUES ('B1', '0', '')");
        static const char* kCategories[] = {"PRT", "R&R", "RA", "PAINT", "OPG", "MIS"};
        for (int i = 1; i <= items; ++i) {
            const char* category = kCategories[i % 6];
            // Every tenth row replaces the one before it; one in seven is a mechanical item.
            c->Execute("INSERT INTO quote2 (itemid, qtnno, seq_no, ItemNo, category, script, partno, qty, rrhour, "
                       "rahour, pthour, rr_rate2, opg, opg_rate, unitcost, Vendor, deleteditem, tosend) VALUES "
                       "(?, 'B1', ?, ?, ?, ?, ?, 2, 1.5, 2.0, 1.0, ?, 'M2', 80, 45.5, ?, ?, ?)",
                       {i, i, "C" + std::to_string(i), category, "Item number " + std::to_string(i) + " & more",
                        i % 7 == 0 ? Value("M") : Value("P" + std::to_string(i)), i % 7 == 0 ? 95.0 : 0.0,
                        i % 12 == 0 ? 1 : 0, i % 10 == 0 ? Value(i - 1) : Value(), i % 3 == 0 ? "C" : ""});
        }
        t.Commit();
        connection_ = c;

        session_ = &inst_.OpenSession({"B1", "R77", "1", "Shop", "TOYOTA", "COROLLA X", "Sedan", "2", "Insurer"});
    }

    void Write() {
        Session& s = *session_;
        menu::GetRecordSets(s);
        qml_out::GetEcomData(s);
        if (!qml_out::QuoteSendChecks(s) || !qml_out::OpenXMLFile(s)) std::abort();
        qml_out::CreateQuote(s, "");
        if (s.ErrorReported()) std::abort();
    }

    // One whole send of the quote, from a job whose items are pending again.
    void Send(benchmark::State& state) {
        state.PauseTiming();
        connection_->Execute("UPDATE quote2 SET tosend = CASE WHEN itemid % 3 = 0 THEN 'C' ELSE '' END, sent = NULL");
        connection_->Execute("UPDATE quote1 SET msgno = '001', qsent = NULL");
        for (const char* folder : {"orbdoc/sent", "orbdoc/unsent"})
            for (const auto& e : fs::directory_iterator(inst_.Root() / folder)) fs::remove(e.path());
        state.ResumeTiming();
        menu::SendMenu menu(*session_);
        menu.Load();
        menu.OptionClick(doz::menu::SendChoice::Quote);
        menu.OK();
        if (menu.LastOutcome() != menu::Outcome::Sent) std::abort();
    }

private:
    bench::BenchInstallation inst_;
    std::shared_ptr<db::Connection> connection_;
    Session* session_ = nullptr;
};

void WriteQuote(benchmark::State& state, int items) {
    QuoteJob job(items);
    for (auto _ : state) job.Write();
    state.SetItemsProcessed(state.iterations() * items);
}

}  // namespace

BENCHMARK_CAPTURE(WriteQuote, 200, 200)->Name("WriteQuote 200 items")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(WriteQuote, 2000, 2000)
    ->Name("QuoteScaling/floor")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);
BENCHMARK_CAPTURE(WriteQuote, 20000, 20000)
    ->Name("QuoteScaling/ours")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

void SendQuote(benchmark::State& state, int items) {
    QuoteJob job(items);
    for (auto _ : state) job.Send(state);
    state.SetItemsProcessed(state.iterations() * items);
}

BENCHMARK_CAPTURE(SendQuote, 200, 200)->Name("SendQuote 200 items")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(SendQuote, 2000, 2000)
    ->Name("SendScaling/floor")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);
BENCHMARK_CAPTURE(SendQuote, 20000, 20000)
    ->Name("SendScaling/ours")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

BENCHMARK_MAIN();
