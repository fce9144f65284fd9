// The document layer over one received file: parsed and validated as a loader parses
// it, checked for well-formedness as the browser's viewer does, and walked through
// every reader the loaders use.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "core/embedded_data.h"
#include "core/path_style.h"
#include "fuzz/fuzz_support.h"
#include "support/temp_dir.h"
#include "xml/load_qml.h"

namespace {

using namespace doz;

struct World {
    test::TempDir dir;
    std::string dtdFolder = dir.Folder() + "DTD/";
    std::string file = dir.Folder() + "unread/m.xml";
    xml::DtdCache dtds;  // one for the process, as the Module keeps one
    std::unique_ptr<fuzz::Sandbox> sandbox;

    World() {
        std::filesystem::create_directories(dtdFolder);
        std::filesystem::create_directories(dir.Folder() + "unread");
        for (std::string_view dtd : data::List("data/dtd/"))
            test::WriteFile(dtdFolder + FileName(dtd), std::string(*data::Find(dtd)));
        // The received file is the run's own; nothing else may change.
        sandbox = std::make_unique<fuzz::Sandbox>(dir.Folder(), std::vector<std::string>{"unread/m.xml"},
                                                  std::vector<std::string>{});
    }
};

std::size_t g_sink = 0;

void Walk(const xml::Node& node, int depth, std::size_t& visited, std::set<std::string>& names) {
    if (!node || depth > 200) return;
    ++visited;
    const std::string name = node.Name();
    if (names.size() < 64) names.insert(name);
    g_sink += name.size() + node.BaseName().size() + node.Text().size();
    for (const char* attribute : {"Value", "Code", "Type", "Version", "Location"})
        g_sink += node.Attribute(attribute).size();
    // Markup is the whole subtree each time: only the first few, so a run stays short.
    if (visited < 64) g_sink += node.Markup().size();
    for (const xml::Node& child : node.Children()) Walk(child, depth + 1, visited, names);
    if (visited < 64)
        for (const xml::Node& same : node.Elements(node.BaseName())) g_sink += same.Name().size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static World w;
    fuzz::WatchOpens(w.dir.Folder());
    fuzz::WriteBytes(w.file, data, size);

    std::string sha;
    xml::LoadResult loaded = xml::LoadQml(w.file, w.dtdFolder, w.dtds, &sha);
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto problem = xml::CheckWellFormed(bytes, "m.xml");
    if (problem) g_sink += problem->Reason().size();
    if (loaded.Ok()) {
        // What validated must be well formed, and its hash is of the bytes given.
        if (problem || sha.size() != 64) {
            std::fprintf(stderr, "fuzz: validated, but %s\n",
                         problem ? ("not well formed: " + problem->Reason()).c_str() : "with no SHA-256");
            std::abort();
        }
        const xml::Document& doc = loaded.document;
        std::size_t visited = 0;
        std::set<std::string> names;
        Walk(doc.Root(), 0, visited, names);
        names.insert("QuoteNo");
        names.insert("MessageNo");
        names.insert("DTDVersion");
        for (const std::string& name : names) {
            g_sink += doc.Elements(name).size() + doc.First(name).Name().size();
            g_sink += doc.GetNodeXML(name).size() + doc.GetNodeText(name).size();
            g_sink += doc.GetNodeValue(name).size() + doc.GetNodeList(name).size();
        }
    } else {
        g_sink += xml::FailureMessage(*loaded.failure).size();
    }
    loaded = {};

    fuzz::StopWatching();
    w.sandbox->Check();
    w.sandbox->Restore();
    return 0;
}
