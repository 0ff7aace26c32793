// The substitute host: loads the fail-over module, registers it, creates its configuration manager and
// runs the thread's message loop until it is told to stop.

#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "failover/config_mgr_interfaces.h"
#include "failover/module_ids.h"
#include "failover/replicator_interfaces.h"
#include "platform/base/code_page.h"
#include "platform/base/format.h"
#include "platform/com/activation.h"
#include "platform/com/apartment.h"
#include "platform/com/owned_bstr.h"
#include "platform/com/ref.h"
#include "platform/com/task_memory_array.h"
#include "platform/kernel/module_loader.h"
#include "platform/registry/hive_problem.h"
#include "platform/user/message.h"
#include "tools/host/demo_priority_list.h"
#include "tools/host/host_log.h"
#include "tools/host/host_object.h"
#include "tools/host/host_options.h"
#include "tools/host/replicator_retry.h"
#include "tools/host/role_log.h"
#include "tools/host/stop_watch.h"
#include "tools/host/store_log.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr UINT kStopMessage = WM_USER + 1;
constexpr UINT kSoftBrokenClearedMessage = WM_USER + 2;
constexpr UINT kRetryReplicatorMessage = WM_USER + 3;
// Tries in a row to make a replicator that failed to start, one a period.
constexpr unsigned kMostReplicatorTries = 10;
constexpr unsigned kStoreLogPeriodMs = 1000;
constexpr const char16_t* kConfigMgrProgId = u"NORVVexaDirectory.CNORVVexaConfigMgr";

using host::LogLine;
using host::LogSource;

std::string HresultText(HRESULT hr) {
    WCHAR text[16];
    FormatText(text, 16, u"0x%08lX", static_cast<DWORD>(hr));
    return text::Utf16ToUtf8(text);
}

void Fail(const std::string& message) {
    std::fprintf(stderr, "vexa-host: %s\n", message.c_str());
}

// Why the registry failed this thread's last calls, when a hive was the reason.
std::string HiveProblemText() {
    const registry::HiveProblem problem = registry::LastHiveProblem();
    if (problem.path.empty()) return std::string();
    return "the registry hive " + problem.path + " cannot be used: " + problem.cause;
}

// A failure, with the hive that caused it when one did.
void FailWithHive(const std::string& message) {
    const std::string hive = HiveProblemText();
    Fail(hive.empty() ? message : message + "; " + hive);
}

// The module, loaded for as long as the host runs.
class TModule {
public:
    explicit TModule(const std::string& path)
        : m_path(path), m_handle(LoadLibraryW(text::Utf8ToUtf16(path).c_str())) {}
    ~TModule() {
        if (m_handle) FreeLibrary(m_handle);
    }
    TModule(const TModule&) = delete;
    TModule& operator=(const TModule&) = delete;

    bool Loaded() const { return m_handle != nullptr; }
    // Runs DllRegisterServer or DllUnregisterServer and logs the outcome; true on success.
    bool Register(bool registering) {
        const char* name = registering ? "DllRegisterServer" : "DllUnregisterServer";
        const auto entry = reinterpret_cast<HRESULT (*)()>(GetProcAddress(m_handle, name));
        if (!entry) {
            Fail(m_path + " is not a COM server: it has no " + name);
            return false;
        }
        registry::ClearHiveProblem();
        const HRESULT hr = entry();
        if (FAILED(hr)) {
            FailWithHive(std::string(registering ? "registering" : "unregistering") +
                         " the module failed with " + HresultText(hr));
            return false;
        }
        LogLine(LogSource::kHost,
                std::string(registering ? "module registered: " : "module unregistered: ") + m_path);
        return true;
    }

private:
    std::string m_path;
    HMODULE m_handle;
};

// Creates the configuration manager through COM. A module without the class is not an error of the
// host: it is logged, and the host runs on without it.
com::Ref<IUnknown> CreateConfigurationMgr(bool& failed) {
    failed = false;
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(kConfigMgrProgId, &clsid);
    if (FAILED(hr)) {
        Fail("the configuration manager is not registered (" + HresultText(hr) + ")");
        failed = true;
        return {};
    }
    com::Ref<IUnknown> object;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.PutVoid());
    if (hr == CLASS_E_CLASSNOTAVAILABLE) {
        LogLine(LogSource::kHost,
                "the module does not serve the configuration manager yet (CLASS_E_CLASSNOTAVAILABLE); "
                "running without it");
        return {};
    }
    if (FAILED(hr)) {
        Fail("creating the configuration manager failed with " + HresultText(hr));
        failed = true;
        return {};
    }
    LogLine(LogSource::kHost, "configuration manager created");
    return object;
}

// The primary's address: the IP of the list's entry of priority 0; empty when there is none.
std::u16string PrimaryAddress(IConfigurationMgr& manager) {
    NORVPriority* received = nullptr;
    DWORD count = 0;
    if (FAILED(manager.GetPriorityList(&received, &count))) return {};
    com::TaskMemArray<NORVPriority> entries([](NORVPriority& entry) {
        SysFreeString(entry.bstrName);
        SysFreeString(entry.bstrIP);
    });
    entries.Attach(received, count);
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].nPriority == 0 && entries[i].bstrIP)
            return std::u16string(entries[i].bstrIP, SysStringLen(entries[i].bstrIP));
    return {};
}

// Creates the replicator of the class the configuration manager names and starts it: as primary when
// the local system is the primary, keeping in step with the primary's directory. A module without the
// class, or a list without a primary, is logged and the host runs on without a replicator; one that could
// not be made or started sets `failed` (worth trying again).
com::Ref<IReplicator> StartReplicator(IConfigurationMgr& manager, THostObject& host, bool& failed) {
    failed = false;
    GUID* received = nullptr;
    DWORD count = 0;
    const bool answered = SUCCEEDED(manager.GetReplicatorGuidList(&received, &count));
    com::TaskMemArray<GUID> guids;
    guids.Attach(received, count);
    if (!answered || guids.size() == 0) {
        LogLine(LogSource::kHost, "no replicator class is configured");
        return {};
    }
    const std::u16string primaryIp = PrimaryAddress(manager);
    if (primaryIp.empty()) {
        LogLine(LogSource::kHost, "the priority list names no primary; running without a replicator");
        return {};
    }
    com::Ref<IReplicator> replicator;
    HRESULT hr =
        CoCreateInstance(guids[0], nullptr, CLSCTX_INPROC_SERVER, IID_IReplicator, replicator.PutVoid());
    if (FAILED(hr)) {
        LogLine(LogSource::kHost,
                "the replicator is not available (" + HresultText(hr) + "); running without it");
        failed = true;
        return {};
    }
    LONG primary = 0;
    LONG inList = 0;
    // A system out of the list is no primary, whatever its last role was.
    if (FAILED(manager.IsPrimary(&primary)) || FAILED(manager.IsSystemInList(&inList)) || !inList)
        primary = 0;
    hr = replicator->Initialize(static_cast<IHostServices*>(&host), primary,
                                com::Bstr(primaryIp.c_str()).get(), nullptr);
    if (FAILED(hr)) {
        LogLine(LogSource::kHost,
                "starting the replicator failed with " + HresultText(hr) + "; running without it");
        failed = true;
        return {};
    }
    LogLine(LogSource::kHost, std::string("replicator started as ") + (primary ? "primary" : "backup") +
                                  ", keeping in step with the directory at " + text::Utf16ToUtf8(primaryIp));
    return replicator;
}

// Dispatches the thread's messages until the stop message arrives; the soft-broken state cleared runs
// `remakeReplicator`, the time to try a replicator again that failed to start runs `retryReplicator`.
void RunMessageLoop(const host::TStopWatch& watch, const std::function<void()>& remakeReplicator,
                    const std::function<void()>& retryReplicator) {
    bool stopping = false;
    const auto stop = [&](WPARAM signal) {
        if (std::exchange(stopping, true)) return;
        LogLine(LogSource::kHost,
                signal ? std::string("stopping on ") + (signal == SIGINT ? "SIGINT" : "SIGTERM")
                       : std::string("stopping: run time over"));
        PostQuitMessage(0);
    };
    MSG msg{};
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.hwnd == nullptr && msg.message == kStopMessage) {
            stop(msg.wParam);
            continue;
        }
        if (msg.hwnd == nullptr &&
            (msg.message == kSoftBrokenClearedMessage || msg.message == kRetryReplicatorMessage)) {
            if (!stopping) (msg.message == kSoftBrokenClearedMessage ? remakeReplicator : retryReplicator)();
            // The old replicator's shut-down waits dispatching this thread's messages: a stop message it met
            // went nowhere, so the watcher is asked.
            if (const std::optional<WPARAM> signal = watch.Fired()) stop(*signal);
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

int Run(const host::Options& options) {
    TModule module(options.modulePath);
    if (!module.Loaded()) {
        Fail("cannot load the module " + options.modulePath);
        return kExitFailure;
    }
    if (options.command == host::Command::kRegister) return module.Register(true) ? kExitOk : kExitFailure;
    if (options.command == host::Command::kUnregister) return module.Register(false) ? kExitOk : kExitFailure;

    if (!module.Register(true)) return kExitFailure;
    std::string seeded;
    registry::ClearHiveProblem();
    switch (host::SeedDemoPriorityList(seeded, options.demoDirectoryPort)) {
        case host::SeedResult::kSeeded:
            LogLine(LogSource::kHost, "no priority list was stored; stored a demo list: " + seeded);
            break;
        case host::SeedResult::kStored:
            break;
        case host::SeedResult::kUnreadable:
            FailWithHive("the stored priority list cannot be read, so no demo list is stored over it");
            return kExitFailure;
        case host::SeedResult::kNotSaved:
            if (!HiveProblemText().empty()) {
                FailWithHive("no priority list is stored, and the demo list could not be saved");
                return kExitFailure;
            }
            LogLine(LogSource::kHost, "no priority list is stored, and no demo list could be made");
            break;
    }
    // Before the replicator starts, so the entities it brings are logged as they come.
    std::optional<host::TStoreLog> storeLog;
    if (options.logStore) storeLog.emplace(kStoreLogPeriodMs);
    bool failed = false;
    const com::Ref<IUnknown> configurationMgr = CreateConfigurationMgr(failed);
    if (failed) return kExitFailure;
    const com::Ref<THostObject> hostObject(new THostObject(options.applicationPeriodMs));
    hostObject->SetConfigurationMgr(configurationMgr.get());
    {
        // The queue must exist before anyone may post to it.
        MSG peek{};
        PeekMessageW(&peek, nullptr, 0, 0, PM_NOREMOVE);
    }
    hostObject->NotifySoftBrokenCleared(vexa::user::CurrentThreadId(), kSoftBrokenClearedMessage);
    com::Ref<IConfigurationMgr> manager;
    com::Ref<IReplicator> replicator;
    host::TReplicatorRetry retry(vexa::user::CurrentThreadId(), kRetryReplicatorMessage,
                                 options.applicationPeriodMs, kMostReplicatorTries);
    // Starts the replicator; one that fails to start is made again a period later, a few times.
    const auto start = [&] {
        bool failed = false;
        replicator = StartReplicator(*manager, *hostObject, failed);
        if (!failed) {
            retry.Succeeded();
            return;
        }
        const unsigned next = retry.Failed();
        LogLine(LogSource::kHost,
                next ? "the replicator is made again in " + std::to_string(options.applicationPeriodMs) +
                           " ms (try " + std::to_string(next) + " of " +
                           std::to_string(kMostReplicatorTries) + ")"
                     : "the replicator failed to start " + std::to_string(kMostReplicatorTries + 1) +
                           " times in a row; running without it");
    };
    if (SUCCEEDED(configurationMgr.Query(manager))) {
        const HRESULT hr = manager->Initialize(static_cast<IHostServices*>(hostObject.get()));
        if (FAILED(hr))
            LogLine(LogSource::kHost,
                    "initialising the configuration manager failed with " + HresultText(hr));
        host::LogRole(*manager, "configuration manager initialised");
        start();
    }

    {
        host::TStopWatch watch(vexa::user::CurrentThreadId(), kStopMessage, options.runSeconds);
        LogLine(LogSource::kHost, options.runSeconds
                                      ? "running for " + std::to_string(*options.runSeconds) + " s"
                                      : std::string("running; stop with Ctrl+C or SIGTERM"));
        RunMessageLoop(
            watch,
            [&] {
                // The watchdog that raised the state stopped the old replicator's timers: only a new one
                // connects to the primary and watches it again.
                if (!manager || !replicator) return;
                LogLine(LogSource::kHost, "the soft-broken state is cleared: the replicator is made anew");
                (void)replicator->Shutdown();  // it goes whatever it answers
                replicator.Reset();
                start();
            },
            [&] {
                if (!manager || replicator) return;
                LogLine(LogSource::kHost, "trying again to start the replicator");
                start();
            });
    }

    storeLog.reset();
    // The replicator goes first: its watchdog calls the manager. Both go whatever they answer.
    if (replicator) {
        (void)replicator->Shutdown();
        replicator.Reset();
        LogLine(LogSource::kHost, "replicator stopped");
    }
    if (manager) (void)manager->Shutdown();
    hostObject->SetConfigurationMgr(nullptr);
    LogLine(LogSource::kHost, "stopped");
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    host::BlockStopSignals();
    const std::string program = argc > 0 ? std::filesystem::path(argv[0]).filename().string() : "vexa-host";
    host::Options options;
    options.modulePath = VEXA_DEFAULT_MODULE;
    std::string error;
    if (!host::ParseOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        Fail(error);
        std::fprintf(stderr, "Try '%s --help'.\n", program.c_str());
        return kExitUsage;
    }
    if (options.command == host::Command::kHelp) {
        std::fputs(host::Usage(program).c_str(), stdout);
        return kExitOk;
    }
    if (!options.registryFolder.empty()) {
        std::error_code failure;
        std::filesystem::create_directories(options.registryFolder, failure);
        if (failure) {
            Fail("cannot make the registry folder " + options.registryFolder + ": " + failure.message());
            return kExitFailure;
        }
        setenv("VEXA_REGISTRY_DIR", options.registryFolder.c_str(), 1);
    }
    if (options.command == host::Command::kListStore) {
        std::vector<std::string> lines;
        registry::ClearHiveProblem();
        if (!host::TStoreDiff().List(lines)) {
            FailWithHive("the local store cannot be listed");
            return kExitFailure;
        }
        for (const std::string& line : lines) std::printf("%s\n", line.c_str());
        return kExitOk;
    }
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(hr)) {
        Fail("COM could not be started (" + HresultText(hr) + ")");
        return kExitFailure;
    }
    const int status = Run(options);
    CoUninitialize();
    return status;
}
