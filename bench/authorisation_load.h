#pragma once
// An insurer's authorisation that adjusts every item of a job, and the job it is
// loaded into, for the benchmarks that load one.
// Failures: a load that does not go through aborts the run; database failures throw.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_installation.h"
#include "qml_in/dispatch.h"

namespace doz::bench {

namespace fs = std::filesystem;

// Every item changed (hours, rate, price or value by kind), one in twenty deleted, one
// in ten added after the last and one in a hundred added under a number already taken.
std::string Authorisation(int items) {
    std::string body;
    body.reserve(static_cast<std::size_t>(items) * 160);
    auto item = [&](const char* flag, int seq, const std::string& inner) {
        body += "<QuoteItem><ItemNo>" + std::to_string(seq) + "</ItemNo>" + inner + flag + "</QuoteItem>\r\n";
    };
    static const char* kLabour[] = {"RemoveReplace", "Repair", "PaintLabour", "Mechanical"};
    for (int i = 1; i <= items; ++i) {
        const char* flag = i % 20 == 0 ? "<Deleted/>" : "<Changed/>";
        switch (i % 3) {
            case 0:
                item(flag, i, "<Part><PartValue>" + std::to_string(100 + i % 50) +
                                  "</PartValue><PartQuantity>2</PartQuantity><PartSource><Exchange/></PartSource></Part>");
                break;
            case 1: {
                const char* kind = kLabour[i % 4];
                item(flag, i, std::string("<") + kind + "><Hours>2.5</Hours><HourlyRate>90</HourlyRate></" + kind +
                                  "><Description>Labour " + std::to_string(i) + "</Description>");
                break;
            }
            default:
                item(flag, i, "<Miscellaneous><MiscellaneousValue>12.5</MiscellaneousValue></Miscellaneous>");
        }
    }
    for (int i = 1; i <= items / 10; ++i)
        item("<Added/>", items + i, "<RemoveReplace><Hours>1</Hours></RemoveReplace><Description>New</Description>");
    for (int i = 1; i <= items / 100; ++i)
        item("<Added/>", i * 100 - 1, "<Sundry><SundryValue>5</SundryValue><Quantity>2</Quantity></Sundry>");
    return "<!DOCTYPE QML_Quote SYSTEM \"../DTD/QML_Quote_2.03.dtd\">\r\n<QML_Quote>\r\n"
           "<Version><TimeStamp>20261210 09:30</TimeStamp></Version><MessageNo>2</MessageNo>\r\n"
           "<Header><RepairerID>R77</RepairerID><QuoteNo>B1</QuoteNo><AssessorName>A Assessor</AssessorName></Header>\r\n"
           "<QuoteStatus Value=\"Authorised\"/>\r\n<QuoteDetails><EstimatedStartDate>20261214</EstimatedStartDate>"
           "<EstimatedEndDate>20261218</EstimatedEndDate><ExcessToCollect>500</ExcessToCollect></QuoteDetails>\r\n"
           "<HourlyRates><RemoveReplaceHourlyRate>85</RemoveReplaceHourlyRate><RepairHourlyRate>84</RepairHourlyRate>"
           "<PaintHourlyRate>95</PaintHourlyRate><MechanicalHourlyRate>90</MechanicalHourlyRate></HourlyRates>\r\n"
           "<QuoteItems>\r\n" + body + "</QuoteItems>\r\n<Totals><GrandTotalExGST>1000.00</GrandTotalExGST></Totals>\r\n"
           "</QML_Quote>\r\n";
}

// One installation whose job B1 has the given number of items; each load starts from
// a copy of the database as it was made. The user is `ui` and the host's windows are
// `windows` when given.
class LoadJob {
public:
    explicit LoadJob(int items, ui::Ui* ui = nullptr, Windows* windows = nullptr) : message_(Authorisation(items)) {
        if (ui) inst_.UseUi(*ui);
        if (windows) inst_.UseWindows(*windows);
        {
            auto c = db::Connection::OpenSqlite(inst_.DatabaseFile());
            db::Transaction t(*c);
            c->Execute("INSERT INTO quote1 (qtnno, qtndate, claim, insurer_id, rr_rate, ra_rate, paint_rate, msgno, "
                       "secondpc, excess, contri, car_in, targetdate) VALUES ('B1', '2026-07-01 00:00:00', 'C1', 1, "
                       "82, 84, 92, '001', 10, 500, 0, '2026-07-07 00:00:00', '2026-07-10 00:00:00')");
            c->Execute("INSERT INTO quote3 (qtnno, subquote, remarks) VALUES ('B1', '0', '')");
            static const char* kCategories[] = {"PRT", "R&R", "RA", "PAINT", "MIS", "R&R"};
            for (int i = 1; i <= items; ++i) {
                const char* category = i % 3 == 0 ? "PRT" : i % 3 == 2 ? "MIS" : kCategories[i % 6];
                c->Execute("INSERT INTO quote2 (itemid, qtnno, subquote, seq_no, ItemNo, category, script, partno, mark, "
                           "qty, partqty, rrhour, rahour, pthour, rr_rate2, unitcost, tosend, sent, mesgno) VALUES "
                           "(?, 'B1', '0', ?, ?, ?, 'Item', 'P1', ' ', 1, 1, 1.5, 2.0, 1.0, 82, 45.5, '', 'A', '001')",
                           {i, i, std::to_string(100 + i % 900), category});
            }
            t.Commit();
        }
        fs::copy_file(inst_.DatabaseFile(), Pristine());
    }

    // The job as made and the message in unread/, under a new session.
    Session& Reset() {
        inst_.CloseSession();
        fs::copy_file(Pristine(), inst_.DatabaseFile(), fs::copy_options::overwrite_existing);
        for (const char* folder : {"orbdoc/read", "orbdoc/unread"})
            for (const auto& e : fs::directory_iterator(inst_.Root() / folder)) fs::remove(e.path());
        std::ofstream(inst_.Home() + "unread/in.xml", std::ios::binary) << message_;
        return inst_.OpenSession({"B1", "R77", "1", "Shop", "TOYOTA", "COROLLA X", "Sedan", "2", "Insurer"});
    }
    void LoadMessage(Session& s) {
        if (qml_in::LoadMessage(s, inst_.Home() + "unread/", "in.xml", qml_in::LoadMode::Alone) != qml_in::LoadOutcome::Loaded)
            std::abort();
    }
    // One load timed, its set-up not.
    void Load(benchmark::State& state) {
        state.PauseTiming();
        Session& s = Reset();
        state.ResumeTiming();
        LoadMessage(s);
    }

private:
    std::string Pristine() const { return (inst_.Root() / "pristine.db").string(); }

    bench::BenchInstallation inst_;
    std::string message_;
};

}  // namespace doz::bench
