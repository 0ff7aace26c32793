// A device as the XML store holds it, for the tests and the benchmark of large stores: the header, the
// version and six folders, one of them named by the braced GUID of the device it is attached to. About 3 KB
// of the store's file, 40 elements.
#pragma once

#include <cstdint>

#include "core/entity.h"
#include "core/guid.h"
#include "core/string_ex.h"
#include "persistence/store/config_database.h"
#include "persistence/store/config_store.h"
#include "platform/com/guid.h"

inline GUID SampleDeviceGuid(uint32_t index) {
    return {index, 0xD0E1, 0x4C1A, {0x80, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}};
}

// Every write of device index in one unit of work of database; true when all succeeded and the unit was
// kept.
inline bool SaveSampleDevice(TConfigDatabase& database, uint32_t index) {
    const GUID guid = SampleDeviceGuid(index);
    TConfigStore* store = database.OpenEntityStore(TGuid(guid));
    if (!store) return false;
    TEntity header(guid, 6);
    header.SetName(u"Camera at the north entrance of the second building, by the loading bay");
    header.SetDescription(u"Pan-tilt-zoom dome on the second floor, facing the gate; serviced every spring");
    header.SetParentGuid(SampleDeviceGuid(index + 1000000));
    header.SetApplicationGuid(SampleDeviceGuid(0));
    const uint32_t version = 131407;
    bool ok = store->SetEntityConfig(header) && store->WriteVersion(&version);
    const WCHAR* const folders[] = {u"Video", u"Audio", u"Network", u"Motion", u"Recording"};
    for (const WCHAR* folder : folders) {
        ok = store->SetDword(folder, u"Mode", index % 7) && ok;
        ok = store->SetString(folder, u"Label", u"Standard settings of the site, as the installer left them on the first visit") && ok;
        const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, static_cast<uint8_t>(index)};
        ok = store->SetBinary(folder, u"Stamp", bytes, sizeof bytes) && ok;
    }
    // The device it is attached to, in the folder the store names by its GUID.
    WCHAR attached[39] = {};
    StringFromGUID2(SampleDeviceGuid(index + 2000000), attached, 39);
    TStringEx link(u"Attached\\");
    link += attached;
    ok = store->SetDword(link, u"Channel", index % 16) && ok;
    ok = store->SetString(link, u"Role", u"Encoder of the first stream, recorded at full rate") && ok;
    return ok ? database.ReleaseStoreOk(store) != 0 : (database.ReleaseStoreFailed(store), false);
}
