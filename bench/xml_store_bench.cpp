// The XML store: saving and loading one priority list through the serializer in a document that holds
// `range(0)` other entities. Every kept save writes the whole document to its file (temporary file,
// flush, rename), so a save costs in proportion to the document; a load reads the document in memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/entity.h"
#include "core/string_ex.h"
#include "core/xml/xml_document.h"
#include "entities/applications/priority_list_entity.h"
#include "entities/entity_classes.h"
#include "persistence/entity_config_serializer.h"
#include "persistence/store/config_database.h"
#include "persistence/xml/xml_config_location.h"
#include "platform/com/apartment.h"
#include "platform/xml/msxml.h"

namespace {

constexpr GUID kListGuid = {0x5EC0DA7A, 0x0019, 0x4C1A, {0x80, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}};

// A serializer over an XML document written to a file in a fresh folder, holding `others` header-only
// entities besides the list.
class XmlStoreFixture {
public:
    explicit XmlStoreFixture(int64_t others) {
        RegisterEntityClasses();
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        std::string pattern = (std::filesystem::temp_directory_path() / "vexa-xml-bench-XXXXXX").string();
        if (mkdtemp(pattern.data())) folder = pattern;
        const std::string file = (folder / "config.xml").string();
        if (!document.Create()) std::abort();
        const TXmlConfigLocation location(&document, u"Configuration",
                                          std::u16string(file.begin(), file.end()).c_str());
        serializer.SetDatabase(CreateConfigDatabase(&location));
        for (int64_t i = 0; i < others; ++i) {
            GUID guid = kListGuid;
            guid.Data1 = static_cast<uint32_t>(i + 1);
            TEntity entity(guid, 6);
            entity.SetName(u"Camera");
            entity.SetDescription(u"North entrance");
            if (!serializer.Save(entity)) std::abort();
        }
    }
    ~XmlStoreFixture() {
        serializer.SetDatabase(nullptr);
        document.Release();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        CoUninitialize();
    }

    std::filesystem::path folder;
    TXmlDocument document;
    TEntityConfigSerializer serializer;
};

long PeakResidentKiB() {
    struct rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TPriorityListEntity List() {
    TPriorityListEntity list(kListGuid);
    list.SetName(u"Directory group");
    for (int i = 0; i < 5; ++i) {
        TStringEx name, ip;
        TStringEx::Format(name, u"SYS-%03d", i);
        TStringEx::Format(ip, u"10.0.0.%d", i + 1);
        list.AddEntry(name, ip, 7999, 0, static_cast<uint32_t>(i));
    }
    list.SetListVersion(45000.5);
    return list;
}

void BM_XmlSavePriorityList(benchmark::State& state) {
    XmlStoreFixture fixture(state.range(0));
    const TPriorityListEntity list = List();
    for (auto _ : state)
        if (!fixture.serializer.Save(list)) state.SkipWithError("save failed");
}
BENCHMARK(BM_XmlSavePriorityList)->Arg(0)->Arg(100)->Arg(1000);

void BM_XmlLoadPriorityList(benchmark::State& state) {
    XmlStoreFixture fixture(state.range(0));
    if (!fixture.serializer.Save(List())) state.SkipWithError("save failed");
    for (auto _ : state) {
        TPriorityListEntity loaded(kListGuid);
        if (!fixture.serializer.Load(loaded)) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(loaded.GetPriorityList().data());
    }
}
BENCHMARK(BM_XmlLoadPriorityList)->Arg(0)->Arg(100)->Arg(1000);

// A configuration file of the largest size a load takes (64 MiB) made of empty elements: sixteen million
// nodes, which the load refuses once past its bounds. Reports the time of the refused open and the growth of
// the process's peak resident memory across the runs.
void BM_XmlOpenFileOfEmptyElements(benchmark::State& state) {
    XmlStoreFixture fixture(0);
    const std::string file = (fixture.folder / "hostile.xml").string();
    {
        std::ofstream out(file, std::ios::binary);
        std::string elements;
        for (int i = 0; i < (1 << 18); ++i) elements += "<a/>";
        out << "<Configuration>";
        const size_t room = xml::kMaxDocumentBytes - 2 * sizeof("<Configuration>");
        for (size_t written = 0; written + elements.size() <= room; written += elements.size())
            out << elements;
        out << "</Configuration>";
    }
    const std::u16string path(file.begin(), file.end());
    const long before = PeakResidentKiB();
    for (auto _ : state) {
        TXmlDocument document;
        if (OpenXmlConfigDocument(document, path.c_str())) state.SkipWithError("the file was taken");
    }
    state.counters["peak_rss_growth_MiB"] = static_cast<double>(PeakResidentKiB() - before) / 1024;
}
BENCHMARK(BM_XmlOpenFileOfEmptyElements)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
