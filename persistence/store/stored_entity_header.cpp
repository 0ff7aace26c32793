/*
 * Keeps the entity header as plain values at a store's root, each group followed by its companion
 * timestamp. The text and GUID groups are described by small tables holding the value name, the
 * timestamp name and member pointers for presence, get, set and stamp access. One reader and one
 * writer per kind walk these tables. ReadStoredHeader resets the entity to the store's GUID before
 * reading the groups. StoredHeaderValues builds the typed list that WriteStoredHeader then writes,
 * and IsStoredHeaderValue tells the header's root values apart from the entity class's own.
 */
#include "persistence/store/stored_entity_header.h"

#include "core/entity.h"
#include "persistence/store/config_store_timestamp.h"
#include "platform/base/wide_text.h"

namespace {

constexpr const WCHAR* kTypeValue = u"Type";
constexpr const WCHAR* kIsRunningValue = u"IsRunning";
constexpr const WCHAR* kIsRunningTimestampValue = u"IsRunningTimestamp";

// Header fields held as text: the entity's own text fields and its GUID references.
struct TextHeaderField {
    const WCHAR* name;
    const WCHAR* stamp;
    bool (TFieldMask::*has)() const;
    const TStringEx& (TEntity::*get)() const;
    void (TEntity::*set)(const WCHAR*);
    const TDateTime& (TEntity::*getStamp)() const;
    void (TEntity::*setStamp)(TDateTime);
};

// Same shape as TextHeaderField, but the value is a GUID. It is written as text through
// TGuid::FormatText and read back with GetGuid.
struct GuidHeaderField {
    const WCHAR* name;
    const WCHAR* stamp;
    bool (TFieldMask::*has)() const;
    const GUID& (TEntity::*get)() const;
    void (TEntity::*set)(const GUID&);
    const TDateTime& (TEntity::*getStamp)() const;
    void (TEntity::*setStamp)(TDateTime);
};

// The read and write helpers are called once per table entry. A new text group needs only one more
// entry here, plus one call in ReadStoredHeader and one in StoredHeaderValues.
const TextHeaderField kName = {
    u"Name",           u"NameTimestamp",           &TFieldMask::HasName,      &TEntity::GetName,
    &TEntity::SetName, &TEntity::GetNameTimestamp, &TEntity::SetNameTimestamp};
const TextHeaderField kDescription = {u"Description",
                                      u"DescriptionTimestamp",
                                      &TFieldMask::HasDescription,
                                      &TEntity::GetDescription,
                                      &TEntity::SetDescription,
                                      &TEntity::GetDescriptionTimestamp,
                                      &TEntity::SetDescriptionTimestamp};
const GuidHeaderField kRemote = {u"Remote",
                                 u"RemoteTimestamp",
                                 &TFieldMask::HasRemoteGuid,
                                 &TEntity::GetRemoteGuid,
                                 &TEntity::SetRemoteGuid,
                                 &TEntity::GetRemoteGuidTimestamp,
                                 &TEntity::SetRemoteGuidTimestamp};
const GuidHeaderField kParent = {u"Parent",
                                 u"ParentTimestamp",
                                 &TFieldMask::HasParentGuid,
                                 &TEntity::GetParentGuid,
                                 &TEntity::SetParentGuid,
                                 &TEntity::GetParentGuidTimestamp,
                                 &TEntity::SetParentGuidTimestamp};
const GuidHeaderField kApplication = {u"Application",
                                      u"ApplicationTimestamp",
                                      &TFieldMask::HasApplicationGuid,
                                      &TEntity::GetApplicationGuid,
                                      &TEntity::SetApplicationGuid,
                                      &TEntity::GetApplicationGuidTimestamp,
                                      &TEntity::SetApplicationGuidTimestamp};

// The values at an entity's root that belong to the header or the version, not to the entity's class.
constexpr const WCHAR* kRootOnlyValues[] = {u"Type",
                                            u"IsRunning",
                                            u"IsRunningTimestamp",
                                            u"Name",
                                            u"NameTimestamp",
                                            u"Description",
                                            u"DescriptionTimestamp",
                                            u"Remote",
                                            u"RemoteTimestamp",
                                            u"Parent",
                                            u"ParentTimestamp",
                                            u"Application",
                                            u"ApplicationTimestamp",
                                            u"Version"};

// The value and its timestamp are read independently. Either one missing leaves that member as the
// Assign in ReadStoredHeader left it.
void ReadTextField(TConfigStore& store, TEntity& entity, const TextHeaderField& f) {
    TStringEx text;
    if (store.GetString(nullptr, f.name, text)) (entity.*f.set)(text);
    TDateTime stamp;
    if (GetTimestamp(store, nullptr, f.stamp, stamp)) (entity.*f.setStamp)(stamp);
}

void ReadGuidField(TConfigStore& store, TEntity& entity, const GuidHeaderField& f) {
    TGuid guid;
    // The store's TGuid is turned into the GUID the entity's setter takes.
    if (store.GetGuid(nullptr, f.name, guid)) (entity.*f.set)(*guid.GetGuid());
    TDateTime stamp;
    if (GetTimestamp(store, nullptr, f.stamp, stamp)) (entity.*f.setStamp)(stamp);
}

using TKind = TStoredHeaderValue::TKind;

// kind keeps its default kDword, so only the name and the number are set.
void AddDword(std::vector<TStoredHeaderValue>& values, const WCHAR* name, uint32_t dword) {
    TStoredHeaderValue& v = values.emplace_back();
    v.name = name;
    v.dword = dword;
}

void AddText(std::vector<TStoredHeaderValue>& values, const WCHAR* name, TStringEx text) {
    TStoredHeaderValue& v = values.emplace_back();
    v.name = name;
    v.kind = TKind::kString;
    v.text = std::move(text);
}

// TimestampBytes fills the fixed kTimestampBytes array that WriteStoredHeader later writes as a
// binary value.
void AddStamp(std::vector<TStoredHeaderValue>& values, const WCHAR* name, const TDateTime& stamp) {
    TStoredHeaderValue& v = values.emplace_back();
    v.name = name;
    v.kind = TKind::kBinary;
    TimestampBytes(stamp, v.stamp);
}

// When the mask lacks the group, neither the value nor its timestamp is added, so the two are
// always written as a pair.
void AddTextField(std::vector<TStoredHeaderValue>& values, const TEntity& entity, const TextHeaderField& f) {
    if (!(entity.GetFieldMask().*f.has)()) return;
    AddText(values, f.name, (entity.*f.get)());
    AddStamp(values, f.stamp, (entity.*f.getStamp)());
}

void AddGuidField(std::vector<TStoredHeaderValue>& values, const TEntity& entity, const GuidHeaderField& f) {
    if (!(entity.GetFieldMask().*f.has)()) return;
    TStringEx text;
    // The GUID is stored as text, the form that ReadGuidField's GetGuid reads back.
    TGuid::FormatText(text, TGuid((entity.*f.get)()));
    AddText(values, f.name, std::move(text));
    AddStamp(values, f.stamp, (entity.*f.getStamp)());
}

}  // namespace

// Only the presence of "Type" decides the result. A store with a name but no type gives 0, though
// the name is still read.
uint32_t ReadStoredHeader(TConfigStore& store, TEntity& entity) {
    // Assign from an entity with nothing present sets the GUID and nothing else.
    entity.Assign(TEntity(*store.GetEntityGuid().GetGuid()));
    uint32_t type = 0;
    const bool found = store.GetDword(nullptr, kTypeValue, &type);
    if (found) entity.SetEntityType(type);
    uint32_t running = 0;
    // Any nonzero stored number becomes 1: a stored 7 sets IsRunning to 1, and a stored 0 sets 0.
    if (store.GetDword(nullptr, kIsRunningValue, &running)) entity.SetIsRunning(running ? 1 : 0);
    TDateTime stamp;
    // The IsRunning timestamp is read even when the IsRunning value itself is missing.
    if (GetTimestamp(store, nullptr, kIsRunningTimestampValue, stamp)) entity.SetIsRunningTimestamp(stamp);
    ReadTextField(store, entity, kName);
    ReadTextField(store, entity, kDescription);
    ReadGuidField(store, entity, kRemote);
    ReadGuidField(store, entity, kParent);
    ReadGuidField(store, entity, kApplication);
    return found;
}

std::vector<TStoredHeaderValue> StoredHeaderValues(const TEntity& entity) {
    const TFieldMask& mask = entity.GetFieldMask();
    std::vector<TStoredHeaderValue> values;
    // At most 13 values are produced: Type, IsRunning with its stamp, and five value/stamp pairs
    // (1 + 2 + 10).
    values.reserve(13);
    if (mask.HasEntityType()) AddDword(values, kTypeValue, entity.GetEntityType());
    if (mask.HasIsRunning()) {
        AddDword(values, kIsRunningValue, static_cast<uint32_t>(entity.GetIsRunning()));
        AddStamp(values, kIsRunningTimestampValue, entity.GetIsRunningTimestamp());
    }
    // The write order is Name, Remote, Parent, Application, Description, which differs from the
    // read order. Only this list fixes the order in which WriteStoredHeader writes.
    AddTextField(values, entity, kName);
    AddGuidField(values, entity, kRemote);
    AddGuidField(values, entity, kParent);
    AddGuidField(values, entity, kApplication);
    AddTextField(values, entity, kDescription);
    return values;
}

uint32_t WriteStoredHeader(TConfigStore& store, const TEntity& entity) {
    bool ok = true;
    for (const TStoredHeaderValue& v : StoredHeaderValues(entity)) {
        switch (v.kind) {
            case TKind::kDword:
                // The write is evaluated before && ok, so a failed write does not skip the later
                // ones. ok only records that something failed.
                ok = store.SetDword(nullptr, v.name, v.dword) && ok;
                break;
            case TKind::kString:
                ok = store.SetString(nullptr, v.name, v.text) && ok;
                break;
            case TKind::kBinary:
                // The timestamp goes out as exactly kTimestampBytes raw bytes, matching what
                // GetTimestamp reads.
                ok = store.SetBinary(nullptr, v.name, v.stamp, kTimestampBytes) && ok;
                break;
        }
    }
    return ok;
}

// The name is compared without case against the 14 reserved names. "name" or "VERSION" count as
// reserved, while "Names" does not.
bool IsStoredHeaderValue(const WCHAR* name) {
    for (const WCHAR* reserved : kRootOnlyValues)
        if (crt::_wcsicmp(name, reserved) == 0) return true;
    return false;
}
