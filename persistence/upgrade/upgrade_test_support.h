// Test helpers for the schema upgrade: the three providers on temporary databases, a provider that fails
// the n-th write of its stores, a dump of every store of a database through the store interface (so one
// comparison serves every provider), and writers of the old binary forms, element by element.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/guid.h"
#include "core/memory_stream.h"
#include "core/registry.h"
#include "core/typed_stream.h"
#include "core/typed_value.h"
#include "core/typed_value_variable.h"
#include "core/xml/xml_document.h"
#include "persistence/layouts/stream_message_value.h"
#include "persistence/sql/sql_config_database.h"
#include "persistence/store/config_database.h"
#include "persistence/store/config_location.h"
#include "persistence/xml/xml_config_location.h"
#include "platform/ado/ado_test_seams.h"
#include "platform/base/code_page.h"
#include "platform/base/temp_folder.h"
#include "platform/com/apartment.h"
#include "platform/registry/registry_test_seams.h"

namespace upgrade_test {

inline std::string Utf8(const WCHAR* s) {
    return s ? text::Utf16ToUtf8(s) : std::string();
}

// The providers, each on a database of its own that lives as long as the factory.
class RegistryProvider {
public:
    static constexpr const char* kName = "registry";
    std::unique_ptr<TConfigDatabase> Make() {
        const TRegistryConfigLocation location(u"SOFTWARE\\VexaUpgradeTest", TRegistry::kLocalMachine, u"");
        return CreateConfigDatabase(&location);
    }

private:
    registry::TemporaryHiveFolder hives;
};

class SqlProvider {
public:
    static constexpr const char* kName = "sql";
    std::unique_ptr<TConfigDatabase> Make() {
        auto database = std::make_unique<TSqlConfigDatabase>(u"VexaUpgrade", u"");
        if (!database->Init()) return nullptr;
        return database;
    }

private:
    ado::testing::TemporaryServerFolder server;
};

// The document is written to a file after every kept unit of work, as a configuration file is.
class XmlProvider {
public:
    static constexpr const char* kName = "xml";
    XmlProvider() {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        EXPECT_TRUE(document.Create());
    }
    ~XmlProvider() {
        document.Release();
        CoUninitialize();
    }
    std::unique_ptr<TConfigDatabase> Make() {
        const TXmlConfigLocation location(&document, u"Configuration", folder.Wide("config.xml").c_str());
        return CreateConfigDatabase(&location);
    }

private:
    TempFolder folder;
    TXmlDocument document;
};

// A provider that passes everything to another one, counts the writes of the stores it hands out (every
// operation that changes a store, in any of them) and fails the n-th one: it answers 0 without passing it
// on, as a store whose write failed does.
class TFailingWritesDatabase : public TConfigDatabase {
public:
    explicit TFailingWritesDatabase(std::unique_ptr<TConfigDatabase> inner) : inner(std::move(inner)) {}

    TConfigDatabase& Inner() { return *inner; }
    // Counts from 0 again; the n-th write from now fails (0: none).
    void FailNthWrite(unsigned n) {
        failAt = n;
        writes = 0;
    }
    unsigned Writes() const { return writes; }
    // Whether the current write is the one to fail.
    bool NextWriteFails() { return ++writes == failAt; }

    uint32_t Init() override { return inner->Init(); }
    TConfigStore* OpenEntityStore(const TGuid& guid) override { return Wrap(inner->OpenEntityStore(guid)); }
    TConfigStore* OpenEntityStoreForReading(const TGuid& guid) override {
        return Wrap(inner->OpenEntityStoreForReading(guid));
    }
    TEntityPresence FindEntity(const TGuid& guid) override { return inner->FindEntity(guid); }
    TConfigStore* OpenGlobalStore() override { return Wrap(inner->OpenGlobalStore()); }
    void ReleaseStoreFailed(TConfigStore* store) override;
    uint32_t ReleaseStoreOk(TConfigStore* store) override;
    uint32_t EnumEntities(TGuidList& guids) override { return inner->EnumEntities(guids); }
    uint32_t IsRegistry() const override { return inner->IsRegistry(); }
    uint32_t IsSql() const override { return inner->IsSql(); }
    uint32_t IsXml() const override { return inner->IsXml(); }

private:
    TConfigStore* Wrap(TConfigStore* store);

    std::unique_ptr<TConfigDatabase> inner;
    unsigned failAt = 0;
    unsigned writes = 0;
};

class TFailingWritesStore : public TConfigStore {
public:
    TFailingWritesStore(TConfigStore* inner, TFailingWritesDatabase& owner)
        : TConfigStore(inner->GetEntityGuid()), inner(inner), owner(owner) {}
    TConfigStore* Inner() const { return inner; }

    uint32_t GetString(const WCHAR* f, const WCHAR* n, TStringEx& out) override {
        return inner->GetString(f, n, out);
    }
    uint32_t SetString(const WCHAR* f, const WCHAR* n, const WCHAR* text) override {
        return Write([&] { return inner->SetString(f, n, text); });
    }
    uint32_t GetDword(const WCHAR* f, const WCHAR* n, uint32_t* out) override {
        return inner->GetDword(f, n, out);
    }
    uint32_t SetDword(const WCHAR* f, const WCHAR* n, uint32_t value) override {
        return Write([&] { return inner->SetDword(f, n, value); });
    }
    uint32_t GetGuid(const WCHAR* f, const WCHAR* n, TGuid& out) override {
        return inner->GetGuid(f, n, out);
    }
    uint32_t SetGuid(const WCHAR* f, const WCHAR* n, const TGuid& value) override {
        return Write([&] { return inner->SetGuid(f, n, value); });
    }
    uint32_t GetBinary(const WCHAR* f, const WCHAR* n, void* buffer, uint32_t* size) override {
        return inner->GetBinary(f, n, buffer, size);
    }
    uint32_t SetBinary(const WCHAR* f, const WCHAR* n, const void* data, uint32_t size) override {
        return Write([&] { return inner->SetBinary(f, n, data, size); });
    }
    uint32_t GetEntityConfig(TEntity& entity) override { return inner->GetEntityConfig(entity); }
    uint32_t SetEntityConfig(const TEntity& entity) override {
        return Write([&] { return inner->SetEntityConfig(entity); });
    }
    uint32_t GetValueSize(const WCHAR* f, const WCHAR* n, uint32_t* size) override {
        return inner->GetValueSize(f, n, size);
    }
    uint32_t CreateFolder(const WCHAR* parent, const WCHAR* name) override {
        return Write([&] { return inner->CreateFolder(parent, name); });
    }
    uint32_t CreateFolder(const WCHAR* parent, const TGuid& guid) override {
        return Write([&] { return inner->CreateFolder(parent, guid); });
    }
    uint32_t EnumSubFolders(const WCHAR* f, WCHAR**& names, uint32_t* count) override {
        return inner->EnumSubFolders(f, names, count);
    }
    uint32_t DeleteFolder(const WCHAR* f) override {
        return Write([&] { return inner->DeleteFolder(f); });
    }
    uint32_t EnumValues(const WCHAR* f, WCHAR**& names, uint32_t* count) override {
        return inner->EnumValues(f, names, count);
    }
    uint32_t GetValueType(const WCHAR* f, const WCHAR* n, uint32_t* type) override {
        return inner->GetValueType(f, n, type);
    }
    uint32_t DeleteEntity() override {
        return Write([&] { return inner->DeleteEntity(); });
    }
    uint32_t ReadVersion(uint32_t* version) override { return inner->ReadVersion(version); }
    uint32_t WriteVersion(const uint32_t* version) override {
        return Write([&] { return inner->WriteVersion(version); });
    }
    uint32_t IsSql() const override { return inner->IsSql(); }
    uint32_t IsRegistry() const override { return inner->IsRegistry(); }
    uint32_t IsXml() const override { return inner->IsXml(); }

private:
    template <class Op>
    uint32_t Write(Op op) {
        return owner.NextWriteFails() ? 0 : op();
    }

    TConfigStore* inner;
    TFailingWritesDatabase& owner;
};

inline TConfigStore* TFailingWritesDatabase::Wrap(TConfigStore* store) {
    return store ? new TFailingWritesStore(store, *this) : nullptr;
}

inline void TFailingWritesDatabase::ReleaseStoreFailed(TConfigStore* store) {
    auto* own = dynamic_cast<TFailingWritesStore*>(store);
    if (!own) return;
    inner->ReleaseStoreFailed(own->Inner());
    delete own;
}

inline uint32_t TFailingWritesDatabase::ReleaseStoreOk(TConfigStore* store) {
    auto* own = dynamic_cast<TFailingWritesStore*>(store);
    if (!own) return 0;
    const uint32_t kept = inner->ReleaseStoreOk(own->Inner());
    delete own;
    return kept;
}

// Every value and folder below folder as text, names sorted by code unit (so that the stores' own orders
// do not matter): "path\name = DWORD 0x..", "= SZ \"..\"", "= BIN hex", "[path]".
inline void DumpFolder(TConfigStore& store, const std::u16string& folder, std::string& out) {
    const WCHAR* path = folder.empty() ? nullptr : folder.c_str();
    const auto names = [&](bool folders) {
        WCHAR** array = nullptr;
        uint32_t count = 0;
        std::vector<std::u16string> list;
        if (folders ? store.EnumSubFolders(path, array, &count) : store.EnumValues(path, array, &count))
            for (uint32_t i = 0; i < count; ++i) list.emplace_back(array[i]);
        FreeNameArray(array, count);
        std::sort(list.begin(), list.end());
        return list;
    };
    const std::string prefix = folder.empty() ? std::string() : Utf8(folder.c_str()) + "\\";
    for (const std::u16string& name : names(false)) {
        out += prefix + Utf8(name.c_str()) + " = ";
        uint32_t type = 0;
        uint32_t number = 0;
        TStringEx text;
        char hex[16];
        if (!store.GetValueType(path, name.c_str(), &type)) {
            out += "?";
        } else if (type == kConfigValueInt && store.GetDword(path, name.c_str(), &number)) {
            std::snprintf(hex, sizeof hex, "0x%08X", number);
            out += std::string("DWORD ") + hex;
        } else if (type == kConfigValueStr && store.GetString(path, name.c_str(), text)) {
            out += "SZ \"";
            out += Utf8(text);
            out += "\"";
        } else if (auto bytes = ReadBinaryValue(store, path, name.c_str())) {
            out += "BIN";
            for (uint8_t b : *bytes) {
                std::snprintf(hex, sizeof hex, " %02X", b);
                out += hex;
            }
        }
        out += "\n";
    }
    for (const std::u16string& name : names(true)) {
        const std::u16string child = folder.empty() ? name : folder + u"\\" + name;
        out += "[";
        out += Utf8(child.c_str());
        out += "]\n";
        DumpFolder(store, child, out);
    }
}

// Every stored entity (by GUID text), with its header's type and name, its version and its tree.
inline std::string DumpDatabase(TConfigDatabase& database) {
    TGuidList guids;
    (void)database.EnumEntities(guids);  // none stored: an empty dump
    std::vector<std::string> entities;
    for (const GUID& guid : guids) {
        TConfigStore* store = database.OpenEntityStore(guid);
        if (!store) {
            ADD_FAILURE() << "a listed entity's store does not open";
            continue;
        }
        TGuid text(guid);
        std::string out = "{";
        out += Utf8(text.ToString());
        out += "}\n";
        TEntity header(GUID_NULL);
        if (store->GetEntityConfig(header)) {
            out += "type ";
            out += std::to_string(header.GetEntityType());
            out += " name \"";
            out += Utf8(header.GetName());
            out += "\"\n";
        }
        uint32_t version = 0;
        if (store->ReadVersion(&version)) {
            out += "version ";
            out += std::to_string(version);
            out += "\n";
        }
        DumpFolder(*store, u"", out);
        EXPECT_NE(database.ReleaseStoreOk(store), 0u);
        entities.push_back(out);
    }
    std::sort(entities.begin(), entities.end());
    std::string all;
    for (const std::string& e : entities) all += e;
    return all;
}

// The elements of the old binary forms, written one by one; fixed elements by the type of the value.
template <class T>
void Element(TTypedStream& s, T value) {
    TTypedValue v(value);
    s.WriteValue(v);
}
inline void Count(TTypedStream& s, int32_t n) {
    Element(s, n);
}
inline void U32(TTypedStream& s, uint32_t n) {
    Element(s, n);
}
inline void Byte(TTypedStream& s, uint8_t n) {
    Element(s, n);
}
inline void Flag(TTypedStream& s, bool b) {
    Element(s, b);
}
inline void Guid(TTypedStream& s, GUID g) {
    Element(s, g);
}
inline void Ticks(TTypedStream& s, int64_t t) {
    Element(s, t);
}
inline void Ansi(TTypedStream& s, const char* text) {
    TAnsiStringValue v(text);
    s.WriteValue(v);
}
inline void Wide(TTypedStream& s, const WCHAR* text) {
    TStringEx copy(text);
    TWideStringValue v(copy);
    s.WriteValue(v);
}

// A plain blob (header, then the body) or an object blob (header, version word, body).
inline std::vector<uint8_t> Blob(const std::function<void(TTypedStream&)>& body,
                                 std::optional<uint32_t> version = std::nullopt) {
    TMemoryStream message(0x200);
    if (version) (void)message.Write(&*version, sizeof *version, nullptr);
    TTypedStream stream(message);
    body(stream);
    return std::vector<uint8_t>(message.GetData(), message.GetData() + message.GetSize());
}

// An old custom list body: count, then Id, flag and ANSI Description per item.
struct LegacyItem {
    uint32_t id;
    const char* description;
};
inline std::function<void(TTypedStream&)> CustomListBody(std::vector<LegacyItem> items) {
    return [items](TTypedStream& s) {
        Count(s, static_cast<int32_t>(items.size()));
        for (const LegacyItem& item : items) {
            U32(s, item.id);
            Flag(s, false);
            Ansi(s, item.description);
        }
    };
}

// An old event/action record: GUID, time, Id, Value, ANSI Notes.
struct LegacyRecord {
    uint32_t id;
    GUID guid;
    int32_t value;
    const char* notes;
};
inline void Record(TTypedStream& s, const LegacyRecord& r) {
    Guid(s, r.guid);
    Ticks(s, 0x01D0000000000000);
    U32(s, r.id);
    Count(s, r.value);
    Ansi(s, r.notes);
}
// One entry of the old event/action map with its two record lists.
struct LegacyEntry {
    uint32_t eventId;
    std::vector<LegacyRecord> actions;
    std::vector<LegacyRecord> second;
};
inline std::function<void(TTypedStream&)> EventActionBody(std::vector<LegacyEntry> entries) {
    return [entries](TTypedStream& s) {
        Count(s, static_cast<int32_t>(entries.size()));
        for (const LegacyEntry& e : entries) {
            U32(s, e.eventId);
            for (const auto* list : {&e.actions, &e.second}) {
                Count(s, static_cast<int32_t>(list->size()));
                for (const LegacyRecord& r : *list) Record(s, r);
            }
        }
    };
}

// An old name table: count, then slot index and ANSI name per pair (wide names when wide).
struct NamedSlot {
    uint8_t index;
    const char* name;
};
inline std::function<void(TTypedStream&)> NameTableBody(std::vector<NamedSlot> slots, bool wide = false) {
    return [slots, wide](TTypedStream& s) {
        Count(s, static_cast<int32_t>(slots.size()));
        for (const NamedSlot& slot : slots) {
            Byte(s, slot.index);
            if (wide)
                Wide(s, TStringEx(slot.name));
            else
                Ansi(s, slot.name);
        }
    };
}

}  // namespace upgrade_test
