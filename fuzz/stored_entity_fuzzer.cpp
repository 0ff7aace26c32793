// Reads an entity store whose registry values hold arbitrary types and bytes, as another program or a
// damaged hive could leave them: the header, the priority list, the device classes' and the application's
// values and lists, custom list items and single values of every kind. A store with an older "Version" is
// upgraded on its first load, so the old binary forms (event maps, custom lists, name tables, masks, a
// unit's device folders naming itself or a missing entity) go through the schema upgrade too. Input: a byte
// that picks the class loaded (stored_entity_checks.h), then records {u8 folder, u8 value name, u8 registry
// type, u8 length, bytes}, written into one entity's key on a temporary hive in memory. Every read must keep
// within its buffer, a priority list that loads must save and load back the same, and a device, application
// or archive schedule that loads must, once saved, load the same from then on, as must every class of the
// later layouts (users, sites, scripts, custom lists, sequences, schedules, keyboards, monitor groups, backup
// records, references). Masks, PTZ name tables, privileges and script steps are stream messages of any bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/registry.h"
#include "entities/entity_classes.h"
#include "fuzz/stored_entity_checks.h"
#include "persistence/store/config_location.h"
#include "platform/base/win_error.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_test_seams.h"
#include "platform/registry/registry_transaction.h"

namespace {

using stored_fuzz::kEntity;
using stored_fuzz::Pick;

constexpr const WCHAR* kRootPath = u"SOFTWARE\\VexaFuzz";
constexpr const WCHAR* kEntityKey = u"SOFTWARE\\VexaFuzz\\{5EC0DA7A-0019-4C1A-8001-020304050607}";
constexpr DWORD kTypes[] = {REG_SZ, REG_DWORD, REG_BINARY, REG_NONE, REG_EXPAND_SZ, REG_MULTI_SZ, REG_QWORD};

struct Fixture {
    Fixture() {
        RegisterEntityClasses();
        const TRegistryConfigLocation location(kRootPath, TRegistry::kLocalMachine, u"");
        serializer.SetDatabase(CreateConfigDatabase(&location));
    }
    registry::TemporaryHiveFolder hives{registry::MemoryFolder()};
    TEntityConfigSerializer serializer;
};

void WriteRaw(const WCHAR* folder, const WCHAR* name, DWORD type, const uint8_t* data, DWORD size) {
    TStringEx path(kEntityKey);
    if (folder) {
        path += u"\\";
        path += folder;
    }
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExW(key, name, 0, type, size ? data : nullptr, size);
    RegCloseKey(key);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    stored_fuzz::StartWithLongInputs(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture fixture;
    if (size > 4096) return 0;
    // One transaction for the whole setting of the stage: an input is hundreds of writes.
    registry::BeginTransaction();
    // A fresh root for each input, whether or not one was left; read whole first, so that the walk of the
    // delete costs no query.
    const TRegistry stage(TRegistry::kLocalMachine, TStringEx());
    (void)stage.ReadAhead(TRegistry::kLocalMachine, kRootPath);
    (void)stage.DeleteKey(TRegistry::kLocalMachine, kRootPath);

    const uint8_t selector = size ? data[0] : 0;
    size_t pos = 1;
    uint8_t lastFolder = 0, lastName = 0, lastLength = 0;
    while (pos + 4 <= size) {
        lastFolder = data[pos];
        lastName = data[pos + 1];
        const DWORD type = Pick(kTypes, data[pos + 2]);
        lastLength = data[pos + 3];
        pos += 4;
        const DWORD length = static_cast<DWORD>(std::min<size_t>(lastLength, size - pos));
        WriteRaw(Pick(stored_fuzz::kFolders, lastFolder), Pick(stored_fuzz::kNames, lastName), type,
                 data + pos, length);
        pos += length;
    }
    if (registry::CommitTransaction() != ERROR_SUCCESS) std::abort();

    // A store of an older version is not saved over until it can be converted.
    const TRegistry registry(TRegistry::kLocalMachine, TStringEx());
    DWORD version = 0;
    const bool older = registry.ReadDword(TRegistry::kLocalMachine, kEntityKey, u"Version", version) &&
                       registry.GetLastError() == ERROR_SUCCESS && version < kConfigSchemaVersion;
    stored_fuzz::CheckStoredEntity(fixture.serializer, older, selector, lastFolder, lastName, lastLength);
    return 0;
}
