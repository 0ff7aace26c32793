// Helpers that the stored layouts of the entity classes share: folder paths, the tally of a save's
// writes, and companion timestamps read into an entity.
#pragma once

#include <algorithm>
#include <cstdint>
#include <set>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/date_time.h"
#include "core/string_ex.h"
#include "persistence/store/config_store.h"
#include "persistence/store/config_store_timestamp.h"

// parent\name, joined (never formatted, so no length limit can cut it); name alone for a null or empty
// parent (the root).
inline TStringEx JoinFolder(const WCHAR* parent, const WCHAR* name) {
    TStringEx path;
    if (parent && *parent) {
        path = parent;
        path += u"\\";
    }
    path += name;
    return path;
}

// The writes of one save: the save succeeds only when every one of them did, so a value or folder that
// could not be written fails the save and its unit of work is rolled back.
class TStoreWrites {
public:
    explicit TStoreWrites(bool baseSaved = true) : ok(baseSaved) {}

    // Notes one store answer (nonzero: success) or one sub-save's result; whether it succeeded.
    bool operator()(uint32_t answer) {
        ok = ok && answer != 0;
        return answer != 0;
    }
    bool Ok() const { return ok; }

private:
    bool ok;
};

// Reads the companion timestamp name at the root into the entity through its setter; a missing or
// malformed value leaves the entity's timestamp as it was.
template <class E>
void ReadTimestamp(TConfigStore& store, const WCHAR* name, E& entity, void (E::*set)(TDateTime)) {
    TDateTime stamp;
    if (GetTimestamp(store, nullptr, name, stamp)) (entity.*set)(stamp);
}

// An 8-byte little-endian Bin value (sizes, time spans): the same form as a companion timestamp.
inline uint32_t SetQword(TConfigStore& store, const WCHAR* folder, const WCHAR* name, uint64_t value) {
    TDateTime asTicks;
    asTicks.ticks = static_cast<int64_t>(value);
    return SetTimestamp(store, folder, name, asTicks);
}
// A stored value of exactly 8 bytes; anything else fails, out unchanged.
inline uint32_t GetQword(TConfigStore& store, const WCHAR* folder, const WCHAR* name, uint64_t& out) {
    TDateTime asTicks;
    if (!GetTimestamp(store, folder, name, asTicks)) return 0;
    out = static_cast<uint64_t>(asTicks.ticks);
    return 1;
}

// A Bin value holding bytes; empty bytes make an empty value. Never a null pointer: a store takes null
// data for a deletion, which fails the save when there is no value to delete.
inline uint32_t SetBytes(TConfigStore& store, const WCHAR* folder, const WCHAR* name,
                         const std::vector<uint8_t>& bytes) {
    static constexpr uint8_t kNoBytes = 0;
    return store.SetBinary(folder, name, bytes.empty() ? &kNoBytes : bytes.data(),
                           static_cast<uint32_t>(bytes.size()));
}

// A dword stored as a boolean: true only for 1.
inline uint32_t GetFlag(TConfigStore& store, const WCHAR* folder, const WCHAR* name, bool& out) {
    uint32_t value = 0;
    if (!store.GetDword(folder, name, &value)) return 0;
    out = value == 1;
    return 1;
}

// One numbered item folder of a list: its number and its path.
struct TNumberedFolder {
    uint32_t number;
    TStringEx path;
};

// The sub-folders of folder named by a decimal number, in the numbers' order (a store lists names as text,
// so "10" comes before "2"); other names are left out. False when the folder cannot be listed.
inline bool NumberedSubFolders(TConfigStore& store, const WCHAR* folder, std::vector<TNumberedFolder>& out) {
    out.clear();
    WCHAR** names = nullptr;
    uint32_t count = 0;
    if (!store.EnumSubFolders(folder, names, &count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t number = 0;
        const WCHAR* p = names[i];
        for (; *p >= u'0' && *p <= u'9' && number <= 0xFFFFFFFF; ++p) number = number * 10 + (*p - u'0');
        if (p == names[i] || *p || number > 0xFFFFFFFF) continue;
        out.push_back({static_cast<uint32_t>(number), JoinFolder(folder, names[i])});
    }
    FreeNameArray(names, count);
    std::stable_sort(out.begin(), out.end(),
                     [](const TNumberedFolder& a, const TNumberedFolder& b) { return a.number < b.number; });
    return true;
}

// folder\number: the path of a numbered item folder.
inline TStringEx NumberedFolder(const WCHAR* folder, uint32_t number) {
    TStringEx name;
    TStringEx::Format(name, u"%u", number);
    return JoinFolder(folder, name);
}
// The dword name of folder into field, cut to the field's width (a bool takes any value other than 0);
// false, field unchanged, when it cannot be read.
template <class Field>
bool ReadDword(TConfigStore& store, const WCHAR* folder, const WCHAR* name, Field& field) {
    uint32_t value = 0;
    if (!store.GetDword(folder, name, &value)) return false;
    if constexpr (std::is_same_v<Field, bool>)
        field = value != 0;
    else
        field = static_cast<Field>(value);
    return true;
}

// The dword name of folder given to a setter; false, setter not called, when it cannot be read.
template <class Object, class Arg, class Result>
bool ReadDwordInto(TConfigStore& store, const WCHAR* folder, const WCHAR* name, Object& object,
                   Result (Object::*set)(Arg)) {
    uint32_t value = 0;
    if (!store.GetDword(folder, name, &value)) return false;
    (void)(object.*
           set)(static_cast<std::remove_cvref_t<Arg>>(value));  // what a setter answers is its own affair
    return true;
}

// The GUID text name of folder given to a setter (text that is no GUID gives the null GUID); false, setter
// not called, when it cannot be read.
template <class Object>
bool ReadGuidInto(TConfigStore& store, const WCHAR* folder, const WCHAR* name, Object& object,
                  void (Object::*set)(const GUID&)) {
    TGuid guid;
    if (!store.GetGuid(folder, name, guid)) return false;
    (object.*set)(*guid.GetGuid());
    return true;
}

// The items of a list of owned items that its folders hold, in list order: of items that one folder would
// hold, only the last, whole (not written over the earlier ones); null items are left out. folderOf(item)
// names an item's folder by a value with a strict order.
template <class Items, class FolderOf>
auto LastOfEachFolder(const Items& items, FolderOf folderOf) {
    using Item = typename Items::value_type::element_type;
    std::vector<const Item*> kept;
    std::set<std::remove_cvref_t<decltype(folderOf(std::declval<const Item&>()))>> folders;
    for (auto item = items.rbegin(); item != items.rend(); ++item)
        if (*item && folders.insert(folderOf(**item)).second) kept.push_back(item->get());
    std::reverse(kept.begin(), kept.end());
    return kept;
}
