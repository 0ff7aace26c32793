/*
 * Keeps one entity's configuration for the connection the provider lends it: values and folders,
 * the header row and a version. Every value and folder row of the entity is loaded at once into an
 * ordered map keyed by folder, name and whether the row is a folder, and reads answer from that
 * map; stale marks a map that must be loaded again before use. Writes go to statements (spSetValue
 * for value and folder rows alike) and update the map only after they succeed and only while it is
 * current, so the map holds only what a load read or a write sent. The header and the version each
 * have their own cache, and DropCaches forgets all three. Without a lent connection, every call
 * that must reach the database answers 0.
 */
#include "persistence/sql/sql_config_store.h"

#include <climits>
#include <cstring>

#include "persistence/ado/ado_recordset.h"
#include "persistence/sql/sql_config_connection.h"

namespace {

// Longest folder path, in UTF-16 units, that MakeFolder and DeleteFolder accept.
constexpr size_t kMaxPath = 255;
// One procedure writes value rows and folder rows; a folder row is type 0 with all three value
// columns NULL.
constexpr const WCHAR* kSetValue = u"spSetValue";

// The base entity's own groups: what a cached header may mark present.
const TFieldMask kHeaderFields((1u << TFieldMask::kNameField) | (1u << TFieldMask::kDescriptionField) |
                               (1u << TFieldMask::kParentGuidField) |
                               (1u << TFieldMask::kApplicationGuidField) |
                               (1u << TFieldMask::kEntityTypeField) | (1u << TFieldMask::kRemoteGuidField) |
                               (1u << TFieldMask::kIsRunningField));

// The header row is written by one statement: inserted whole when missing, else only the columns of the
// groups the entity marks present are updated, in this order.
constexpr const WCHAR* kInsertHeader =
    u"INSERT INTO EntityConfig (Name, Description, EntityType, Guid, ParentGuid, RemoteGuid, ApplicationGuid,"
    u" IsRunning, timestampIsRunning, timestampRemoteGuid, timestampParentGuid, timestampApplicationGuid,"
    u" timestampDescription, timestampName) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT "
    u"(Guid) DO ";

// One optional part of the ON CONFLICT update: the mask test that includes it and its SET
// assignments, where excluded names the values the INSERT proposed.
struct UpdateGroup {
    bool (TFieldMask::*has)() const;
    const WCHAR* assignments;
};
// Sets the order of the assignments in the statement; EntityType has no timestamp column, so its
// group sets one column and each other group sets two.
constexpr UpdateGroup kUpdateGroups[] = {
    {&TFieldMask::HasEntityType, u"EntityType = excluded.EntityType"},
    {&TFieldMask::HasIsRunning,
     u"IsRunning = excluded.IsRunning, timestampIsRunning = excluded.timestampIsRunning"},
    {&TFieldMask::HasName, u"Name = excluded.Name, timestampName = excluded.timestampName"},
    {&TFieldMask::HasRemoteGuid,
     u"RemoteGuid = excluded.RemoteGuid, timestampRemoteGuid = excluded.timestampRemoteGuid"},
    {&TFieldMask::HasParentGuid,
     u"ParentGuid = excluded.ParentGuid, timestampParentGuid = excluded.timestampParentGuid"},
    {&TFieldMask::HasApplicationGuid,
     u"ApplicationGuid = excluded.ApplicationGuid, timestampApplicationGuid = "
     u"excluded.timestampApplicationGuid"},
    {&TFieldMask::HasDescription,
     u"Description = excluded.Description, timestampDescription = excluded.timestampDescription"},
};

struct TextColumn {
    const WCHAR* name;
    void (TEntity::*set)(const WCHAR*);
};
// Header columns read as text; ReadBack turns a stored "(null)" into the empty text.
constexpr TextColumn kTextColumns[] = {{u"Name", &TEntity::SetName},
                                       {u"Description", &TEntity::SetDescription}};

struct GuidColumn {
    const WCHAR* name;
    void (TEntity::*set)(const GUID&);
};
// Header columns read as GUID text and parsed into the entity.
constexpr GuidColumn kGuidColumns[] = {{u"ParentGuid", &TEntity::SetParentGuid},
                                       {u"RemoteGuid", &TEntity::SetRemoteGuid},
                                       {u"ApplicationGuid", &TEntity::SetApplicationGuid}};

struct StampColumn {
    const WCHAR* name;
    void (TEntity::*set)(TDateTime);
};
// Eight-byte timestamp columns, in the same order as the stamps SetEntityConfig binds after
// IsRunning.
constexpr StampColumn kStampColumns[] = {{u"timestampIsRunning", &TEntity::SetIsRunningTimestamp},
                                         {u"timestampRemoteGuid", &TEntity::SetRemoteGuidTimestamp},
                                         {u"timestampParentGuid", &TEntity::SetParentGuidTimestamp},
                                         {u"timestampApplicationGuid", &TEntity::SetApplicationGuidTimestamp},
                                         {u"timestampDescription", &TEntity::SetDescriptionTimestamp},
                                         {u"timestampName", &TEntity::SetNameTimestamp}};

// A null pointer gives the empty text, so map keys and comparisons never meet a null.
std::u16string Str(const WCHAR* s) {
    return s ? std::u16string(s) : std::u16string();
}

// A stored text as the store reads it back: "(null)", what other writers of the same procedures store
// for a missing text, stands for the empty text.
constexpr std::u16string_view kNullText = u"(null)";
// Only the whole text matches: "(null)" gives "", while "x(null)" stays as it is.
std::u16string ReadBack(std::u16string text) {
    return text == kNullText ? std::u16string() : text;
}

// Folder path of name under parent: "A" and "B" give "A\B"; under the root (empty parent) it is
// the name alone.
std::u16string Join(const std::u16string& parent, const std::u16string& name) {
    return parent.empty() ? name : parent + u"\\" + name;
}

// parent and leaf of a path: "A\B\C" is "A\B" and "C", "A" is "" and "A".
std::pair<std::u16string, std::u16string> Split(const std::u16string& path) {
    const size_t slash = path.rfind(u'\\');
    if (slash == std::u16string::npos) return {std::u16string(), path};
    return {path.substr(0, slash), path.substr(slash + 1)};
}

// Little-endian, lowest byte first: ticks 0x0102 give the bytes 02 01 followed by six zero bytes.
void PutTicks(uint8_t* out, const TDateTime& t) {
    const auto ticks = static_cast<uint64_t>(t.ticks);
    for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(ticks >> (8 * i));
}

// Inverse of PutTicks: bytes[7] is shifted in first and ends up highest, and bytes[0] ends up
// lowest.
TDateTime TicksOf(const uint8_t* bytes) {
    uint64_t ticks = 0;
    for (int i = 7; i >= 0; --i) ticks = (ticks << 8) | bytes[i];
    TDateTime t;
    t.ticks = static_cast<int64_t>(ticks);
    return t;
}

// Decides whether Write may skip its statement: the type and the value must be equal. Size is not
// compared, and folder rows or unknown types never count as equal.
bool SameValue(const TConfigValueRecord& a, const TConfigValueRecord& b) {
    if (a.Type != b.Type) return false;
    switch (a.Type) {
        case kConfigValueInt:
            return a.ValueInt == b.ValueInt;
        case kConfigValueStr:
            return a.ValueStr == b.ValueStr;
        case kConfigValueBin:
            return a.ValueBin == b.ValueBin;
        default:
            return false;
    }
}

// The entity's header as the store will read it back: entity itself, or its header groups in copy with
// a name or description of "(null)" made empty.
const TEntity& AsReadBack(const TEntity& entity, TEntity& copy) {
    const bool nullName = Str(entity.GetName()) == kNullText;
    const bool nullDescription = Str(entity.GetDescription()) == kNullText;
    if (!nullName && !nullDescription) return entity;
    // The setters below may mark their groups present; restoring the saved mask keeps the copy
    // bringing exactly the groups the caller's entity brought.
    copy.Assign(entity);
    const TFieldMask presence = copy.GetFieldMask();
    if (nullName) copy.SetName(u"");
    if (nullDescription) copy.SetDescription(u"");
    copy.GetFieldMask() = presence;
    return copy;
}

// The copy is a new[] array with a terminating zero, handed to the caller through HandOut.
WCHAR* CopyName(const std::u16string& name) {
    auto* copy = new WCHAR[name.size() + 1];
    std::memcpy(copy, name.data(), name.size() * sizeof(WCHAR));
    copy[name.size()] = u'\0';
    return copy;
}

}  // namespace

// The GUID is formatted once here; it is the first parameter of every procedure this store calls.
TSqlConfigStore::TSqlConfigStore(const TGuid& guid) : TConfigStore(guid) {
    TGuid::FormatText(guidText, guid);
}

// The provider calls this when another store of the same entity in the unit was released, so the
// version and the header are read from the database again.
void TSqlConfigStore::DropCaches() {
    DropValues();
    versionCached = false;
    cachedHeader.reset();
}

// A current map answers at once; a failed Load leaves stale set, so the next call tries again.
bool TSqlConfigStore::EnsureLoaded() {
    return !stale || Load();
}

bool TSqlConfigStore::Load() {
    // Cleared and marked stale before anything can fail, so a failed load leaves an empty map that
    // the next EnsureLoaded reloads.
    values.clear();
    stale = true;
    if (!connection) return false;
    const TAdoParameter parameters[] = {TAdoParameter::Text(guidText)};
    TAdoRecordset rows;
    if (!rows.OpenCommand(connection->Ado(), u"spGetConfigValues", ado::adCmdStoredProc, parameters,
                          ado::adOpenStatic, ado::adLockOptimistic))
        return false;
    // From here on the load counts as done, even if some rows below cannot be read.
    stale = false;
    // A column that cannot be bound makes its reads fail, and so skips the rows that need it.
    TAdoField keyname, valueName, type, valueInt, intSize, valueStr, strSize, valueBin, binSize;
    (void)(rows.GetField(u"Keyname", keyname) && rows.GetField(u"ValueName", valueName) &&
           rows.GetField(u"Type", type) && rows.GetField(u"ValueInt", valueInt) &&
           rows.GetField(u"IntSize", intSize) && rows.GetField(u"ValueStr", valueStr) &&
           rows.GetField(u"StrSize", strSize) && rows.GetField(u"ValueBin", valueBin) &&
           rows.GetField(u"BinSize", binSize));
    // Rows whose key, name or type cannot be read are skipped. Because the binds above stop at the
    // first failure, every column after a failed one is unbound too.
    for (; !rows.IsEOF(); rows.MoveNext()) {
        TStringEx key, name;
        TConfigValueRecord record;
        if (!keyname.GetString(key) || !valueName.GetString(name) || !type.GetInt(&record.Type)) continue;
        bool readable = true;
        switch (record.Type) {
            // Type 0 is a folder row: there is no value to read.
            case 0:
                break;
            case kConfigValueInt:
                readable = valueInt.GetInt(&record.ValueInt) && intSize.GetInt(&record.Size);
                break;
            case kConfigValueStr: {
                TStringEx text;
                readable = valueStr.GetString(text) && strSize.GetInt(&record.Size);
                record.ValueStr = ReadBack(Str(text));
                break;
            }
            case kConfigValueBin: {
                // Sized by the value itself, so a byte string of any length reads back whole; NULL is no
                // value.
                uint32_t length = 0;
                // The byte count must fit the int32_t size that GetBytes takes; a short read drops
                // the row.
                readable =
                    valueBin.GetActualSize(&length) && length <= INT32_MAX && binSize.GetInt(&record.Size);
                if (readable) {
                    record.ValueBin.resize(length);
                    auto got = static_cast<int32_t>(length);
                    readable = valueBin.GetBytes(record.ValueBin.data(), &got) &&
                               got == static_cast<int32_t>(length);
                }
                break;
            }
            default:
                break;  // a type no read knows: kept without a value
        }
        // Type 0 becomes a folder key; a later row with the same key replaces an earlier one.
        if (readable) values[Key{Str(key), Str(name), record.Type == 0}] = std::move(record);
    }
    rows.Close();
    return true;
}

const TConfigValueRecord* TSqlConfigStore::Find(const std::u16string& folder, const WCHAR* name,
                                                bool isFolder) const {
    const auto it = values.find(Key{folder, Str(name), isFolder});
    return it == values.end() ? nullptr : &it->second;
}

// The root always exists; "A\B" exists when the folder row B under A is in the map.
bool TSqlConfigStore::FolderExists(const std::u16string& path) const {
    if (path.empty()) return true;
    const auto [parent, leaf] = Split(path);
    return values.count(Key{parent, leaf, true}) != 0;
}

std::vector<std::u16string> TSqlConfigStore::SubFolderNames(const std::u16string& folder) const {
    // Keys order by folder, then name, then the flag, so an empty name with false is the folder's
    // first key; the loop stops at the first key of another folder.
    std::vector<std::u16string> names;
    for (auto it = values.lower_bound(Key{folder, std::u16string(), false});
         it != values.end() && std::get<0>(it->first) == folder; ++it)
        if (std::get<2>(it->first)) names.push_back(std::get<1>(it->first));
    return names;
}

bool TSqlConfigStore::CreateFolderRow(const std::u16string& parent, const std::u16string& leaf) {
    // A cached folder row needs no statement; a call that changes no row counts as a failure.
    if (values.count(Key{parent, leaf, true})) return true;
    const TAdoParameter parameters[] = {TAdoParameter::Text(guidText),
                                        TAdoParameter::Text(parent.c_str()),
                                        TAdoParameter::Text(leaf.c_str()),
                                        TAdoParameter::Integer(0),
                                        TAdoParameter::Null(TAdoParameter::Kind::Integer),
                                        TAdoParameter::Null(TAdoParameter::Kind::Text),
                                        TAdoParameter::Null(TAdoParameter::Kind::Bytes)};
    uint32_t affected = 0;
    if (!connection->Ado().ExecuteCommand(kSetValue, ado::adCmdStoredProc, parameters, &affected) ||
        affected == 0)
        return false;
    // Only a current map is updated; a stale one is reloaded whole at its next use.
    if (!stale) values[Key{parent, leaf, true}] = TConfigValueRecord{};
    return true;
}

bool TSqlConfigStore::MakeFolder(const std::u16string& path) {
    // A path over kMaxPath fails here, before any row is written.
    if (path.size() > kMaxPath) return false;
    if (FolderExists(path)) return true;
    const auto [parent, leaf] = Split(path);
    // Missing ancestors are created first. For "A\B" with neither folder present, MakeFolder("A")
    // writes row A under the root, then row B under A is written; an existing level stops the
    // recursion.
    return MakeFolder(parent) && CreateFolderRow(parent, leaf);
}

uint32_t TSqlConfigStore::Write(const WCHAR* folder, const WCHAR* name, TConfigValueRecord record) {
    if (!connection || !IsValidFolderPath(folder) || !IsValidValueName(name)) return 0;
    const std::u16string path = Str(folder);
    (void)EnsureLoaded();  // a stale cache still lets the write through, uncached
    // Any missing folder rows of the path are created first; a failure there means no value is
    // written.
    if (!MakeFolder(path)) return 0;
    const Key key{path, Str(name), false};
    const auto found = values.find(key);
    // An equal cached value is not sent again. This relies on the map matching the database, which
    // is why the provider reuses a kept store only when the change stamp is unchanged.
    if (found != values.end() && SameValue(found->second, record)) return 1;

    const bool isInt = record.Type == kConfigValueInt, isStr = record.Type == kConfigValueStr;
    const bool isBin = record.Type == kConfigValueBin;
    // Only the column of the record's type carries a value; the other two are typed NULLs.
    const TAdoParameter parameters[] = {
        TAdoParameter::Text(guidText),
        TAdoParameter::Text(path.c_str()),
        TAdoParameter::Text(name),
        TAdoParameter::Integer(record.Type),
        isInt ? TAdoParameter::Integer(record.ValueInt) : TAdoParameter::Null(TAdoParameter::Kind::Integer),
        isStr ? TAdoParameter::Text(record.ValueStr.c_str()) : TAdoParameter::Null(TAdoParameter::Kind::Text),
        isBin ? TAdoParameter::Bytes(record.ValueBin.data(), record.ValueBin.size())
              : TAdoParameter::Null(TAdoParameter::Kind::Bytes)};
    uint32_t affected = 0;
    if (!connection->Ado().ExecuteCommand(kSetValue, ado::adCmdStoredProc, parameters, &affected) ||
        affected == 0)
        return 0;
    if (!stale) values[key] = std::move(record);
    return 1;
}

// Types are not converted: a value stored as a number does not read as a string.
uint32_t TSqlConfigStore::GetString(const WCHAR* folder, const WCHAR* name, TStringEx& out) {
    if (!IsValidFolderPath(folder) || !IsValidValueName(name) || !EnsureLoaded()) return 0;
    const TConfigValueRecord* record = Find(Str(folder), name, false);
    if (!record || record->Type != kConfigValueStr) return 0;
    out = TStringEx(record->ValueStr.c_str(), static_cast<unsigned>(record->ValueStr.size()));
    return 1;
}

uint32_t TSqlConfigStore::SetString(const WCHAR* folder, const WCHAR* name, const WCHAR* text) {
    TConfigValueRecord record;
    record.Type = kConfigValueStr;
    // "(null)" would read back empty: it is written as the empty text it stands for.
    record.ValueStr = ReadBack(Str(text));
    // Size counts UTF-16 bytes without a terminator, so "ab" gives 4; "(null)" is stored and sized
    // as the empty text, with size 0.
    record.Size = static_cast<uint32_t>(record.ValueStr.size() * sizeof(WCHAR));
    return Write(folder, name, std::move(record));
}

uint32_t TSqlConfigStore::GetDword(const WCHAR* folder, const WCHAR* name, uint32_t* out) {
    if (!out || !IsValidFolderPath(folder) || !IsValidValueName(name) || !EnsureLoaded()) return 0;
    const TConfigValueRecord* record = Find(Str(folder), name, false);
    if (!record || record->Type != kConfigValueInt) return 0;
    *out = record->ValueInt;
    return 1;
}

uint32_t TSqlConfigStore::SetDword(const WCHAR* folder, const WCHAR* name, uint32_t value) {
    TConfigValueRecord record;
    record.Type = kConfigValueInt;
    record.ValueInt = value;
    record.Size = sizeof(uint32_t);
    return Write(folder, name, std::move(record));
}

// size carries the buffer capacity in and the value's length out. A value longer than the capacity
// answers 0 and leaves size unchanged; an empty value needs no buffer and sets size to 0.
uint32_t TSqlConfigStore::GetBinary(const WCHAR* folder, const WCHAR* name, void* buffer, uint32_t* size) {
    if (!size || !IsValidFolderPath(folder) || !IsValidValueName(name) || !EnsureLoaded()) return 0;
    const TConfigValueRecord* record = Find(Str(folder), name, false);
    if (!record || record->Type != kConfigValueBin || record->ValueBin.size() > *size) return 0;
    if (!record->ValueBin.empty()) {
        if (!buffer) return 0;
        std::memcpy(buffer, record->ValueBin.data(), record->ValueBin.size());
    }
    *size = static_cast<uint32_t>(record->ValueBin.size());
    return 1;
}

uint32_t TSqlConfigStore::SetBinary(const WCHAR* folder, const WCHAR* name, const void* data, uint32_t size) {
    // A null buffer is accepted only with size 0, which stores an empty byte string.
    if (!data && size) return 0;
    TConfigValueRecord record;
    record.Type = kConfigValueBin;
    if (size)
        record.ValueBin.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    record.Size = size;
    return Write(folder, name, std::move(record));
}

// Answers the record's Size as loaded from the row's size column or set by the last write, not a
// length counted from the value.
uint32_t TSqlConfigStore::GetValueSize(const WCHAR* folder, const WCHAR* name, uint32_t* size) {
    if (!size || !IsValidFolderPath(folder) || !IsValidValueName(name) || !EnsureLoaded()) return 0;
    const TConfigValueRecord* record = Find(Str(folder), name, false);
    if (!record) return 0;
    *size = record->Size;
    return 1;
}

uint32_t TSqlConfigStore::GetValueType(const WCHAR* folder, const WCHAR* name, uint32_t* type) {
    if (!type || !IsValidFolderPath(folder) || !IsValidValueName(name) || !EnsureLoaded()) return 0;
    const TConfigValueRecord* record = Find(Str(folder), name, false);
    // Only types from kConfigValueInt to kConfigValueBin are reported.
    if (!record || record->Type < kConfigValueInt || record->Type > kConfigValueBin) return 0;
    *type = record->Type;
    return 1;
}

uint32_t TSqlConfigStore::CreateFolder(const WCHAR* parent, const WCHAR* name) {
    if (!connection || !IsValidFolderPath(parent) || !name || !*name) return 0;
    // A name may be a path of its own: each of its folders gets its own row.
    const std::u16string path = Join(Str(parent), name);
    // The joined path is checked again: parent "A" and name "B\C" give "A\B\C", and each missing
    // level gets its row.
    if (!IsValidFolderPath(path.c_str())) return 0;
    (void)EnsureLoaded();
    return MakeFolder(path);
}

uint32_t TSqlConfigStore::HandOut(const std::vector<std::u16string>& list, WCHAR**& names,
                                  uint32_t* count) const {
    // An empty list leaves the null names and zero count that the callers set beforehand, and
    // still succeeds.
    if (list.empty()) return 1;
    auto* array = new WCHAR*[list.size()];
    for (size_t i = 0; i < list.size(); ++i) array[i] = CopyName(list[i]);
    names = array;
    *count = static_cast<uint32_t>(list.size());
    return 1;
}

uint32_t TSqlConfigStore::EnumSubFolders(const WCHAR* folder, WCHAR**& names, uint32_t* count) {
    // The outputs are reset first, so every failure leaves names null and the count 0.
    names = nullptr;
    if (count) *count = 0;
    if (!count || !IsValidFolderPath(folder) || !EnsureLoaded() || !FolderExists(Str(folder))) return 0;
    return HandOut(SubFolderNames(Str(folder)), names, count);
}

uint32_t TSqlConfigStore::EnumValues(const WCHAR* folder, WCHAR**& names, uint32_t* count) {
    names = nullptr;
    if (count) *count = 0;
    const std::u16string path = Str(folder);
    if (!count || !IsValidFolderPath(folder) || !EnsureLoaded() || !FolderExists(path)) return 0;
    std::vector<std::u16string> list;
    // Three passes group the names by type (numbers, then strings, then binaries), each in name
    // order; folder rows and unknown types are never listed.
    for (uint32_t type : {kConfigValueInt, kConfigValueStr, kConfigValueBin})
        for (auto it = values.lower_bound(Key{path, std::u16string(), false});
             it != values.end() && std::get<0>(it->first) == path; ++it)
            if (!std::get<2>(it->first) && it->second.Type == type) list.push_back(std::get<1>(it->first));
    return HandOut(list, names, count);
}

bool TSqlConfigStore::DeleteTree(const std::u16string& parent, const std::u16string& name) {
    bool deleted = true;
    const std::u16string path = Join(parent, name);
    // Children go first, and the recursive call stands before && so that a failed child does not
    // stop its siblings; any failure makes the result false.
    for (const std::u16string& child : SubFolderNames(path)) deleted = DeleteTree(path, child) && deleted;
    const TAdoParameter parameters[] = {TAdoParameter::Text(guidText), TAdoParameter::Text(parent.c_str()),
                                        TAdoParameter::Text(name.c_str())};
    uint32_t affected = 0;
    // The folder's own row is deleted even after a child failed; the affected count is not
    // checked, so a call that changes no row still succeeds.
    return connection->Ado().ExecuteCommand(u"spDeleteFolder", ado::adCmdStoredProc, parameters, &affected) &&
           deleted;
}

uint32_t TSqlConfigStore::DeleteFolder(const WCHAR* folder) {
    // The root is the entity itself: DeleteEntity removes it, DeleteFolder never does.
    if (!connection || !folder || !*folder || !IsValidFolderPath(folder)) return 0;
    const std::u16string path = Str(folder);
    if (path.size() > kMaxPath) return 0;
    (void)EnsureLoaded();
    // For "A\B", row B under A is deleted, after its subfolders.
    const auto [parent, name] = Split(path);
    const bool deleted = DeleteTree(parent, name);
    // Whatever went, the next operation reads the values again.
    DropValues();
    return deleted;
}

uint32_t TSqlConfigStore::GetEntityConfig(TEntity& entity) {
    // A complete cached header answers without a query, even without a connection.
    if (cachedHeader) {
        entity.Assign(*cachedHeader);
        return 1;
    }
    // Assign from an entity with nothing present sets the GUID and nothing else.
    entity.Assign(TEntity(*entityGuid.GetGuid()));
    if (!connection) return 0;
    const TAdoParameter parameters[] = {TAdoParameter::Text(guidText)};
    TAdoRecordset row;
    // With no header row the answer is 0, and the entity holds only its GUID.
    if (!row.OpenCommand(connection->Ado(), u"spGetEntityConfig", ado::adCmdStoredProc, parameters,
                         ado::adOpenStatic, ado::adLockOptimistic) ||
        row.IsEOF())
        return 0;
    // Every column is read, each into the entity as it comes; one that fails does not stop the others.
    bool complete = true;
    TAdoField field;
    TStringEx text;
    for (const TextColumn& c : kTextColumns) {
        if (row.GetField(c.name, field) && field.GetString(text))
            (entity.*c.set)(ReadBack(Str(text)).c_str());
        else
            complete = false;
    }
    uint32_t number = 0;
    if (row.GetField(u"EntityType", field) && field.GetInt(&number))
        entity.SetEntityType(number);
    else
        complete = false;
    // The Guid column is only checked for readability; the entity keeps the store's own GUID.
    complete = row.GetField(u"Guid", field) && field.GetString(text) && complete;
    for (const GuidColumn& c : kGuidColumns) {
        if (row.GetField(c.name, field) && field.GetString(text)) {
            TGuid guid;
            guid.FromString(text);  // a text that is no GUID gives the null GUID
            (entity.*c.set)(*guid.GetGuid());
        } else {
            complete = false;
        }
    }
    if (row.GetField(u"IsRunning", field) && field.GetInt(&number))
        entity.SetIsRunning(number ? 1 : 0);
    else
        complete = false;
    for (const StampColumn& c : kStampColumns) {
        uint8_t bytes[16];
        int32_t size = sizeof bytes;
        // Reads up to 16 bytes and needs at least 8; only the first eight make the ticks.
        if (row.GetField(c.name, field) && field.GetBytes(bytes, &size) && size >= 8)
            (entity.*c.set)(TicksOf(bytes));
        else
            complete = false;
    }
    row.Close();
    // Only a header whose every column was read is cached, and the cache is limited to the header
    // groups, so an entity's other fields never come from it.
    if (complete) {
        cachedHeader = std::make_unique<TEntity>(*entityGuid.GetGuid());
        cachedHeader->Assign(entity);
        cachedHeader->GetFieldMask() &= kHeaderFields;
    }
    return complete;
}

uint32_t TSqlConfigStore::SetEntityConfig(const TEntity& given) {
    if (!connection) return 0;
    TEntity readBack(*entityGuid.GetGuid());
    // From here the entity is what the store would read back, so the equality check and the cache
    // agree with later reads.
    const TEntity& entity = AsReadBack(given, readBack);
    const TFieldMask& mask = entity.GetFieldMask();
    if (cachedHeader) {
        // Nothing to send when the groups the entity brings equal the stored ones.
        TEntity merged(*entityGuid.GetGuid());
        merged.Assign(*cachedHeader);
        merged.CopyFrom(entity, false);
        // The stored IsRunning is 0 or 1, so any non-zero value compares as 1.
        merged.SetIsRunning(merged.GetIsRunning() ? 1 : 0);
        if (merged.HeaderEquals(*cachedHeader)) return 1;
    }

    std::u16string statement = kInsertHeader;
    bool update = false;
    // Appends the assignments of each present group in table order. With only Name and Description
    // present, the tail is "UPDATE SET Name = ..., timestampName = ..., Description = ...,
    // timestampDescription = ..."; with no group present it is "NOTHING".
    for (const UpdateGroup& g : kUpdateGroups) {
        if (!(mask.*g.has)()) continue;
        statement += update ? u", " : u"UPDATE SET ";
        statement += g.assignments;
        update = true;
    }
    if (!update) statement += u"NOTHING";

    // Every column is bound whatever the mask says, since an inserted row receives all of them;
    // columns of absent groups carry whatever the entity holds.
    TStringEx parent, remote, application;
    TGuid::FormatText(parent, entity.GetParentGuid());
    TGuid::FormatText(remote, entity.GetRemoteGuid());
    TGuid::FormatText(application, entity.GetApplicationGuid());
    uint8_t stamps[6][8];
    PutTicks(stamps[0], entity.GetIsRunningTimestamp());
    PutTicks(stamps[1], entity.GetRemoteGuidTimestamp());
    PutTicks(stamps[2], entity.GetParentGuidTimestamp());
    PutTicks(stamps[3], entity.GetApplicationGuidTimestamp());
    PutTicks(stamps[4], entity.GetDescriptionTimestamp());
    PutTicks(stamps[5], entity.GetNameTimestamp());
    const TAdoParameter parameters[] = {TAdoParameter::Text(entity.GetName()),
                                        TAdoParameter::Text(entity.GetDescription()),
                                        TAdoParameter::Integer(entity.GetEntityType()),
                                        TAdoParameter::Text(guidText),
                                        TAdoParameter::Text(parent),
                                        TAdoParameter::Text(remote),
                                        TAdoParameter::Text(application),
                                        TAdoParameter::Integer(entity.GetIsRunning() ? 1 : 0),
                                        TAdoParameter::Bytes(stamps[0], 8),
                                        TAdoParameter::Bytes(stamps[1], 8),
                                        TAdoParameter::Bytes(stamps[2], 8),
                                        TAdoParameter::Bytes(stamps[3], 8),
                                        TAdoParameter::Bytes(stamps[4], 8),
                                        TAdoParameter::Bytes(stamps[5], 8)};
    uint32_t affected = 0;
    const bool ran =
        connection->Ado().ExecuteCommand(statement.c_str(), ado::adCmdText, parameters, &affected);
    // Without an update branch, no row changed means the row was there already: nothing was to be done.
    const bool written = ran && (affected > 0 || !update);
    if (!written) {
        // A failed write leaves the row's state unknown, so the cached header is dropped.
        cachedHeader.reset();
        return 0;
    }
    // The cache mirrors the row: merged into a known header, or the entity itself when it brings every group.
    const bool whole = mask.Includes(kHeaderFields);
    if (!cachedHeader && whole) cachedHeader = std::make_unique<TEntity>(*entityGuid.GetGuid());
    if (cachedHeader) {
        cachedHeader->CopyFrom(entity, false);
        cachedHeader->SetIsRunning(cachedHeader->GetIsRunning() ? 1 : 0);
        cachedHeader->GetFieldMask() &= kHeaderFields;
    }
    return 1;
}

uint32_t TSqlConfigStore::DeleteEntity() {
    if (!connection) return 0;
    const TAdoParameter parameters[] = {TAdoParameter::Text(guidText)};
    uint32_t affected = 0;
    // The affected count is not checked: a call that changes no row still answers 1.
    if (!connection->Ado().ExecuteCommand(u"spDeleteEntity", ado::adCmdStoredProc, parameters, &affected))
        return 0;
    DropCaches();
    stale = false;  // nothing is stored: the empty cache is the loaded one
    return 1;
}

uint32_t TSqlConfigStore::ReadVersion(uint32_t* version) {
    if (!version) return 0;
    if (versionCached) {
        *version = cachedVersion;
        return 1;
    }
    if (!connection) return 0;
    const TAdoParameter parameters[] = {TAdoParameter::Text(guidText)};
    TAdoRecordset row;
    TAdoField field;
    uint32_t stored = 0;
    // With no version row the answer is 0 and nothing is cached, so the next call asks again.
    if (!row.OpenCommand(connection->Ado(), u"spReadVersion", ado::adCmdStoredProc, parameters,
                         ado::adOpenStatic, ado::adLockOptimistic) ||
        row.IsEOF() || !row.GetField(u"Version", field) || !field.GetInt(&stored))
        return 0;
    *version = cachedVersion = stored;
    versionCached = true;
    return 1;
}

uint32_t TSqlConfigStore::WriteVersion(const uint32_t* version) {
    if (!version || !connection) return 0;
    // An equal cached version sends nothing.
    if (versionCached && cachedVersion == *version) return 1;
    // Forgotten before the statement, so a failed write leaves no cached version that the database
    // might not hold.
    versionCached = false;
    const TAdoParameter parameters[] = {TAdoParameter::Text(guidText), TAdoParameter::Integer(*version)};
    uint32_t affected = 0;
    if (!connection->Ado().ExecuteCommand(u"spWriteVersion", ado::adCmdStoredProc, parameters, &affected) ||
        affected == 0)
        return 0;
    cachedVersion = *version;
    versionCached = true;
    return 1;
}
