// The XML store: saving and loading one priority list through the serializer in a document that holds
// `range(0)` other entities. Every kept save writes the whole document to its file (temporary file,
// flush, rename), so a save costs in proportion to the document; a load reads the document in memory.
// Devices saved one by one through the serializer into a document in memory, each in a unit of its own: a
// save costs the same however many devices are stored (the ratios of 2,000 and 10,000 to 1,000 are printed).
// And the opens a load must refuse (files of tiny nodes, crowded start tags, a malformed file): their time
// and the peak memory they add.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_device.h"
#include "core/entity.h"
#include "core/string_ex.h"
#include "core/xml/xml_document.h"
#include "entities/applications/priority_list_entity.h"
#include "entities/devices/device_entity.h"
#include "entities/entity_classes.h"
#include "persistence/entity_config_serializer.h"
#include "persistence/store/config_database.h"
#include "persistence/xml/xml_config_location.h"
#include "persistence/xml/xml_device_sample.h"
#include "platform/com/apartment.h"
#include "platform/xml/msxml.h"
#include "platform/xml/xml_test_seams.h"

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

// Peak resident memory: the kernel's high-water mark, which can be reset, so that each benchmark measures
// its own peak whatever ran before it.
long StatusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    return 0;
}

// The resident memory now, with freed memory handed back first, and the high-water mark reset to it.
long ResetPeakKiB() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    return StatusKiB("VmRSS");
}

// Devices saved one by one, each in a unit of work of its own, into a document kept in memory, which is then
// written to the file once; false when a save or the write failed.
bool WriteSampleDevices(uint32_t devices, const std::string& file) {
    TXmlDocument document;
    if (!document.Create()) std::abort();
    const TXmlConfigLocation location(&document, u"Configuration", u"");
    std::unique_ptr<TConfigDatabase> database = CreateConfigDatabase(&location);
    for (uint32_t i = 1; i <= devices; ++i)
        if (!SaveSampleDevice(*database, i)) return false;
    return document.Save(std::u16string(file.begin(), file.end()).c_str());
}

TDeviceEntity Device(uint32_t index) {
    return bench_support::BenchDevice(SampleDeviceGuid(index), u"Camera at the north entrance",
                                      u"Pan-tilt-zoom dome on the second floor, facing the gate");
}

// Seconds per device of each count, for the ratios.
std::map<int64_t, double>& SecondsPerDevice() {
    static std::map<int64_t, double> seconds;
    return seconds;
}

// Each save reads the device's stored header first (an entity not stored yet), then writes it whole; every
// unit costs what it changes, so twice the devices take twice the time.
void BM_XmlSaveDevices(benchmark::State& state) {
    const int64_t devices = state.range(0);
    RegisterEntityClasses();
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    for (auto _ : state) {
        state.PauseTiming();
        TXmlDocument document;
        if (!document.Create()) std::abort();
        const TXmlConfigLocation location(&document, u"Configuration", u"");
        TEntityConfigSerializer serializer;
        serializer.SetDatabase(CreateConfigDatabase(&location));
        std::vector<TDeviceEntity> all;
        for (int64_t i = 1; i <= devices; ++i) all.push_back(Device(static_cast<uint32_t>(i)));
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        for (const TDeviceEntity& device : all)
            if (!serializer.Save(device)) state.SkipWithError("save failed");
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        SecondsPerDevice()[devices] = seconds / static_cast<double>(devices);
        state.counters["us_per_device"] = 1e6 * seconds / static_cast<double>(devices);
        if (devices != 1000 && SecondsPerDevice().count(1000))
            state.counters["time_to_1000"] = seconds / (SecondsPerDevice()[1000] * 1000);
        serializer.SetDatabase(nullptr);
        document.Release();
        state.ResumeTiming();
    }
    CoUninitialize();
}
BENCHMARK(BM_XmlSaveDevices)->Arg(1000)->Arg(2000)->Arg(10000)->Unit(benchmark::kSecond)->Iterations(1);

// A store of range(0) devices written by the store: loaded, saved and loaded again. The peak of resident
// memory a load adds, beside its estimate: the smallest bound on the estimated memory that still takes the
// file (found by halving the interval).
void BM_XmlStoreOfDevices(benchmark::State& state) {
    const uint32_t devices = static_cast<uint32_t>(state.range(0));
    XmlStoreFixture fixture(0);
    const std::string file = (fixture.folder / "devices.xml").string();
    const std::u16string path(file.begin(), file.end());
    if (!WriteSampleDevices(devices, file)) std::abort();
    const double written = static_cast<double>(std::filesystem::file_size(file)) / 1e6;
    double peak = 0;
    for (auto _ : state) {
        const long before = ResetPeakKiB();
        TXmlDocument document;
        if (!OpenXmlConfigDocument(document, path.c_str())) {
            state.SkipWithError("the store's own file was refused");
            break;
        }
        peak = static_cast<double>(StatusKiB("VmHWM") - before) / 1024;
        if (!document.Save(path.c_str())) state.SkipWithError("save failed");
        TXmlDocument again;
        if (!OpenXmlConfigDocument(again, path.c_str())) state.SkipWithError("the saved file was refused");
    }
    size_t low = 0, high = xml::kMaxTreeBytes;
    while (high - low > (size_t{1} << 20)) {
        const size_t middle = low + (high - low) / 2;
        const xml::testing::LimitTree limit(xml::kMaxElements, xml::kMaxAttributes, middle);
        TXmlDocument document;
        (OpenXmlConfigDocument(document, path.c_str()) ? high : low) = middle;
    }
    state.counters["file_MB"] = written;
    state.counters["saved_again_MB"] = static_cast<double>(std::filesystem::file_size(file)) / 1e6;
    state.counters["load_peak_MiB"] = peak;
    state.counters["estimate_MiB"] = static_cast<double>(high) / (1 << 20);
}
BENCHMARK(BM_XmlStoreOfDevices)->Arg(2000)->Arg(20000)->Unit(benchmark::kSecond)->Iterations(1);

// A configuration file that a load must refuse: head, units (unit(i) for the i-th) while the file stays
// within the size a load takes (64 MiB) or within `bytes`, tail.
std::string WriteRefusedFile(const std::filesystem::path& folder, const std::string& head,
                             const std::function<std::string(size_t)>& unit, size_t bytes) {
    const std::string file = (folder / "hostile.xml").string();
    const std::string tail = "</Configuration>";
    std::ofstream out(file, std::ios::binary);
    const size_t room = std::min(bytes, xml::kMaxDocumentBytes) - head.size() - tail.size();
    out << head;
    std::string chunk;
    size_t written = 0;
    for (size_t i = 0;; ++i) {
        const std::string next = unit(i);
        if (written + chunk.size() + next.size() > room) break;
        chunk += next;
        if (chunk.size() >= (1 << 20)) {
            out << chunk;
            written += chunk.size();
            chunk.clear();
        }
    }
    out << chunk << tail;
    return file;
}

// The time of a refused open of a hostile file, and the peak of resident memory it adds (the input and the
// tree a load may hold are estimated at 512 MiB at most).
void OpenRefused(benchmark::State& state, const std::string& head,
                 const std::function<std::string(size_t)>& unit, size_t bytes = xml::kMaxDocumentBytes,
                 bool mayLoad = false) {
    XmlStoreFixture fixture(0);
    const std::string file = WriteRefusedFile(fixture.folder, head, unit, bytes);
    const std::u16string path(file.begin(), file.end());
    const long before = ResetPeakKiB();
    for (auto _ : state) {
        TXmlDocument document;
        if (OpenXmlConfigDocument(document, path.c_str()) && !mayLoad) state.SkipWithError("the file was taken");
    }
    state.counters["file_MiB"] = static_cast<double>(std::filesystem::file_size(file)) / (1 << 20);
    state.counters["peak_rss_growth_MiB"] = static_cast<double>(StatusKiB("VmHWM") - before) / 1024;
    state.counters["estimate_MiB"] = static_cast<double>(xml::kMaxTreeBytes >> 20);
}

std::function<std::string(size_t)> Same(std::string unit) {
    return [unit = std::move(unit)](size_t) { return unit; };
}

std::string Attributes(size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += " a" + std::to_string(i) + "=''";
    return out;
}

// Sixteen million empty elements: refused at the element bound.
void BM_XmlOpenFileOfEmptyElements(benchmark::State& state) {
    OpenRefused(state, "<Configuration>", Same("<a/>"));
}
BENCHMARK(BM_XmlOpenFileOfEmptyElements)->Unit(benchmark::kMillisecond)->Iterations(3);

// Comments and processing instructions: refused by their memory.
void BM_XmlOpenFileOfComments(benchmark::State& state) {
    OpenRefused(state, "<Configuration>", Same("<!---->"));
}
BENCHMARK(BM_XmlOpenFileOfComments)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_XmlOpenFileOfProcessingInstructions(benchmark::State& state) {
    OpenRefused(state, "<Configuration>", Same("<?a?>"));
}
BENCHMARK(BM_XmlOpenFileOfProcessingInstructions)->Unit(benchmark::kMillisecond)->Iterations(3);

// Start tags of 160,000 attributes: one (range 1), and a file of them (range 0).
void BM_XmlOpenCrowdedStartTag(benchmark::State& state) {
    const std::string tag = "<a" + Attributes(160000) + "/>";
    OpenRefused(state, "<Configuration>", Same(tag),
                state.range(0) ? tag.size() + 64 : xml::kMaxDocumentBytes);
}
BENCHMARK(BM_XmlOpenCrowdedStartTag)
    ->ArgName("one")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// 27 MB of start tags with an attribute lacking "=": refused at the first.
void BM_XmlOpenMalformedFile(benchmark::State& state) {
    OpenRefused(state, "<Configuration>", Same("<a b/>"), 27000000);
}
BENCHMARK(BM_XmlOpenMalformedFile)->Unit(benchmark::kMillisecond)->Iterations(3);

// Elements of different names, elements with IDs, and prefixed names under many namespace declarations: each
// would make libxml2's look-ups longer and longer.
void BM_XmlOpenFileOfDifferentNames(benchmark::State& state) {
    OpenRefused(state, "<Configuration>", [](size_t i) { return "<n" + std::to_string(i) + "/>"; });
}
BENCHMARK(BM_XmlOpenFileOfDifferentNames)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_XmlOpenFileOfIds(benchmark::State& state) {
    OpenRefused(state, "<Configuration>",
                [](size_t i) { return "<a xml:id='i" + std::to_string(i) + "'/>"; });
}
BENCHMARK(BM_XmlOpenFileOfIds)->Unit(benchmark::kMillisecond)->Iterations(3);

// Elements of different GUID names: refused at the element bound, and each name's look-up stays short.
void BM_XmlOpenFileOfGuidNames(benchmark::State& state) {
    OpenRefused(state, "<Configuration>", [](size_t i) {
        char name[48];
        std::snprintf(name, sizeof name, "<_%08zX-0000-4000-8000-000000000000/>", i);
        return std::string(name);
    });
}
BENCHMARK(BM_XmlOpenFileOfGuidNames)->Unit(benchmark::kMillisecond)->Iterations(3);

// Elements of different names of the forms the store makes from numbers: refused at the element bound.
void BM_XmlOpenFileOfNumberedNames(benchmark::State& state) {
    OpenRefused(state, "<Configuration>", [](size_t i) {
        char name[48];
        std::snprintf(name, sizeof name, "<Event_x0020_0x%08zx/>", i);
        return std::string(name);
    });
}
BENCHMARK(BM_XmlOpenFileOfNumberedNames)->Unit(benchmark::kMillisecond)->Iterations(3);

// 990,000 different element names, then look-ups of them until the file is full or a bound is met: each
// would walk ever longer chains of one dictionary. range(0): elements of two attributes, all three names
// among those met; entity references (a file that loads); processing instructions named as those met.
void BM_XmlOpenFileOfLookUpsOfManyNames(benchmark::State& state) {
    constexpr size_t kNames = 990000;
    const int64_t kind = state.range(0);
    const auto unit = [kind](size_t i) {
        char text[96];
        const size_t k = i * 2654435761u;  // met in no order
        if (i < kNames)
            std::snprintf(text, sizeof text, "<n%zu/>", i);
        else if (kind == 0)
            std::snprintf(text, sizeof text, "<n%zu n%zu='' n%zu=''/>", k % kNames, (k + 1) % kNames,
                          (k + 2) % kNames);
        else if (kind == 1)
            std::snprintf(text, sizeof text, "%s", i % 100000 ? "&lt;" : "<t/>");
        else
            std::snprintf(text, sizeof text, "<?n%zu?>", k % kNames);
        return std::string(text);
    };
    OpenRefused(state, "<Configuration>", unit, xml::kMaxDocumentBytes, kind == 1);
}
BENCHMARK(BM_XmlOpenFileOfLookUpsOfManyNames)
    ->ArgName("kind")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_XmlOpenFileUnderManyNamespaces(benchmark::State& state) {
    std::string head = "<Configuration>";
    for (int i = 0; i < 200; ++i)
        head += "<d xmlns:p" + std::to_string(i) + "='urn:" + std::to_string(i) + "'>";
    OpenRefused(state, head, Same("<p0:a p0:b=''/>"));
}
BENCHMARK(BM_XmlOpenFileUnderManyNamespaces)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
