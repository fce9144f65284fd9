// Refusing received files built to be slow, against xmllint --noout merely parsing a
// file of the same size: the module's load from unread/ of
// - 1,000,000 sibling elements no DTD declares (refused at the first unknown name);
// - 1,000,000 declared sibling elements, each invalid, with the element limit raised
//   past them (parsed whole, then validation ends at the first error);
// - one element with 100,000 attributes (refused before parsing), against xmllint
//   reading 100,000 elements of one attribute each, since xmllint's own time for the
//   file itself grows with the square of its attributes.
// Refusing may cost no more than reading: bench/run holds each ratio to at most 2.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench_installation.h"
#include "core/file_system.h"
#include "qml_in/dispatch.h"

namespace {

using namespace doz;

constexpr int kElements = 1000000;
constexpr int kAttributes = 100000;
const std::string kDocType = "<!DOCTYPE QML_Quote SYSTEM \"QML_Quote_2.03.dtd\">\r\n";

std::string Repeated(const std::string& piece, int count) {
    std::string text;
    text.reserve(piece.size() * static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) text += piece;
    return text;
}

std::string Attributes(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += " a" + std::to_string(i) + "=\"\"";
    return text;
}

class Hostile {
public:
    Hostile() {
        Put("undeclared.xml", kDocType + "<QML_Quote><Version>" + Repeated("<Junk/>", kElements) +
                                  "</Version></QML_Quote>\r\n");
        Put("invalid.xml", kDocType + "<QML_Quote><Version>" + Repeated("<DTDVersion/>", kElements) +
                               "</Version></QML_Quote>\r\n");
        Put("attributes.xml", kDocType + "<QML_Quote><Version" + Attributes(kAttributes) + "/></QML_Quote>\r\n");
        // As many bytes and attributes, one on each element.
        std::string spread;
        for (int i = 0; i < kAttributes; ++i) spread += "<V a" + std::to_string(i) + "=\"\"/>";
        Put("spread.xml", kDocType + "<QML_Quote>" + spread + "</QML_Quote>\r\n");
    }

    std::string Unread() const { return inst_.Home() + "unread/"; }

    // The load from unread/ as the user starts it; it must refuse the file and leave it.
    void Refuse(const std::string& name, std::size_t maxElements) {
        if (!session_ || maxElements != maxElements_) {
            auto registry = inst_.Registry();
            registry.SetKeyValue(settings::RootKey::LocalMachine, "SOFTWARE\\orbit32\\frmsplash",
                                 "MaxMessageElements", std::to_string(maxElements));
            maxElements_ = maxElements;
            session_ = &inst_.OpenSession({"", "R77", "1", "Shop", "TOYOTA", "COROLLA X", "Sedan", "2", "Insurer"});
        }
        if (qml_in::LoadMessage(*session_, Unread(), name, qml_in::LoadMode::Alone) != qml_in::LoadOutcome::Refused)
            std::abort();
    }

    void Xmllint(const std::string& name) {
        if (RunProgram(bench::kXmllint, {"--noout", Unread() + name}) != 0) std::abort();  // well-formed
    }

private:
    void Put(const std::string& name, const std::string& text) {
        std::ofstream(Unread() + name, std::ios::binary) << text;
    }

    bench::BenchInstallation inst_;
    Session* session_ = nullptr;
    std::size_t maxElements_ = 0;
};

Hostile& Files() {
    static Hostile files;
    return files;
}

constexpr std::size_t kDefaultElements = 200000;

void RefuseUndeclared(benchmark::State& state) {
    for (auto _ : state) Files().Refuse("undeclared.xml", kDefaultElements);
}
void ParseUndeclared(benchmark::State& state) {
    for (auto _ : state) Files().Xmllint("undeclared.xml");
}
void RefuseInvalid(benchmark::State& state) {
    for (auto _ : state) Files().Refuse("invalid.xml", 2 * kElements);
}
void ParseInvalid(benchmark::State& state) {
    for (auto _ : state) Files().Xmllint("invalid.xml");
}
void RefuseAttributes(benchmark::State& state) {
    for (auto _ : state) Files().Refuse("attributes.xml", kDefaultElements);
}
void ParseSpreadAttributes(benchmark::State& state) {
    for (auto _ : state) Files().Xmllint("spread.xml");
}

}  // namespace

BENCHMARK(RefuseUndeclared)->Name("RefuseUndeclared/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ParseUndeclared)->Name("RefuseUndeclared/floor")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RefuseInvalid)->Name("RefuseInvalid/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ParseInvalid)->Name("RefuseInvalid/floor")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RefuseAttributes)->Name("RefuseAttributes/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ParseSpreadAttributes)->Name("RefuseAttributes/floor")->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
