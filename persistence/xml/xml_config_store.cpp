/*
 * Keeps an entity's configuration as XML elements: under the root, each entity is a container
 * named from its GUID, folders are nested containers with ElementType "0", and values are elements
 * with ElementType "1" holding their text and a ValueType kind. Every call resolves its folder
 * path to a container through Locate, which can create missing containers. Changes go through the
 * shared TXmlDocumentWork: nothing is written unless it reports Changing, new elements are
 * reported with Made, existing values with Altering before they change, and removals use its
 * Remove. A failed write takes back the outermost element it made.
 */
#include "persistence/xml/xml_config_store.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/xml/xml_name.h"
#include "core/xml/xml_node_list.h"
#include "core/xml/xml_value_text.h"
#include "persistence/store/hex_codec.h"
#include "persistence/store/stored_entity_header.h"
#include "platform/com/guid.h"
#include "platform/xml/xml_chars.h"

namespace {

// Every container and value carries this attribute: kContainer for folders and entities, kValue
// for values.
constexpr WCHAR kElementType[] = u"ElementType";
constexpr WCHAR kValueType[] = u"ValueType";
constexpr WCHAR kContainer[] = u"0";
constexpr WCHAR kValue[] = u"1";
// The ValueType kinds share one number space with ElementType telling them apart: kFolder and
// kStrValue are both 1, one on a container and the other on a value.
constexpr int kEntityOrGuidFolder = 3;
constexpr int kFolder = 1;
constexpr int kIntValue = 0;
constexpr int kStrValue = 1;
constexpr int kBinValue = 2;
constexpr WCHAR kVersionValue[] = u"Version";

// The components of a folder path; false for a path that could leave the entity (an empty component,
// "." or "..", a separator at either end).
bool SplitPath(const WCHAR* folder, std::vector<std::u16string_view>& parts) {
    // A null or empty path gives no components and counts as valid; it names the entity itself.
    parts.clear();
    if (!folder || !*folder) return true;
    const std::u16string_view path(folder);
    size_t start = 0;
    // The pass runs one index past the end so the last component is closed there like the others:
    // "A\\B/C" gives A, B, C, while "A\\" ends in an empty component and fails.
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != u'\\' && path[i] != u'/') continue;
        const std::u16string_view part = path.substr(start, i - start);
        if (part.empty() || part == u"." || part == u"..") return false;
        parts.push_back(part);
        start = i + 1;
    }
    return true;
}

TStringEx BracedGuidText(const GUID& guid) {
    // 39 = 38 characters of a braced GUID plus the terminator.
    WCHAR text[39] = {};
    StringFromGUID2(guid, text, 39);
    return TStringEx(text);
}

// The element of a path component: a braced GUID names the "_" + GUID folder, any other name its encoding.
TStringEx ComponentElement(std::u16string_view part, int& valueType) {
    const std::u16string text(part);
    GUID guid = GUID_NULL;
    // Only 38 characters that start with "{" and parse as a GUID count as a GUID folder (kind 3);
    // anything else, including a malformed brace text, is encoded as a plain folder name (kind 1).
    if (text.size() == 38 && text.front() == u'{' && CLSIDFromString(text.c_str(), &guid) == S_OK) {
        valueType = kEntityOrGuidFolder;
        return GuidToXmlName(guid);
    }
    valueType = kFolder;
    return EncodeXmlName(text.c_str());
}

// The braced GUID an element called "_" + GUID stands for; false for any other name.
bool GuidOfElement(const TStringEx& element, GUID& guid) {
    const WCHAR* name = element;
    // 37 = "_" plus the 36 characters of an unbraced GUID; the braces are put back so
    // CLSIDFromString can parse it.
    if (element.GetLength() != 37 || name[0] != u'_') return false;
    std::u16string braced = u"{";
    braced.append(name + 1, 36);
    braced += u'}';
    return CLSIDFromString(braced.c_str(), &guid) == S_OK;
}

// Text the document can hold and load again.
bool IsStorableText(const WCHAR* text) {
    std::string utf8;
    // Null is taken as empty text; the text must convert to UTF-8 and fit within
    // xml::kMaxTextBytes.
    return xml::ToUtf8(text ? text : u"", utf8) && utf8.size() <= xml::kMaxTextBytes;
}

// Takes back the outermost element a failed write made.
void TakeBack(TXmlDocumentWork& work, TXmlElement& made) {
    // Unbound means the failed write created nothing.
    if (!made.IsBound()) return;
    // The removal goes through the work so the change is recorded; an element with no parent has
    // nothing to be removed from.
    if (std::unique_ptr<TXmlNode> parent = made.GetParentNode()) (void)work.Remove(*parent, made);
    made.Release();
}

bool HasAttribute(TXmlElement& element, const WCHAR* name, const WCHAR* value) {
    TStringEx text;
    return element.GetAttribute(name, text) && text.Equals(value);
}

}  // namespace

TXmlConfigStore::TXmlConfigStore(TXmlElement& root, TXmlDocumentWork& work, const TGuid& guid)
    : TConfigStore(guid), root(root), work(work) {}

// Resolves folder to its container in out, with its parent in parent when asked; when create is
// set, missing containers are made and the first one made, the outermost, is kept in made for
// TakeBack.
bool TXmlConfigStore::Locate(const WCHAR* folder, bool create, TXmlElement& out, TXmlElement* parent,
                             TXmlElement* made) {
    std::vector<std::u16string_view> parts;
    if (!SplitPath(folder, parts)) return false;
    TXmlElement current, above;
    current.Assign(root);
    // Moves current to its child container called name, made with valueType when asked.
    auto step = [&](const TStringEx& name, int valueType) {
        // above follows one step behind current, so the caller receives the parent that
        // DeleteFolder and DeleteEntity remove from.
        above.Assign(current);
        TXmlElement child;
        // The root's children are many (every entity): they are looked up by name, not one by one.
        const bool found = current.GetNode() == root.GetNode()
                               ? work.FindUnderRoot(current, name, kElementType, kContainer, child)
                               : child.Find(name, current, kElementType, kContainer);
        if (found) {
            current.Assign(child);
            return true;
        }
        // A container is created only when create is set and the work allows changes; otherwise a
        // missing one fails the lookup.
        if (!create || !work.Changing() || !child.Create(name, current)) return false;
        if (!work.Made(child)) {
            // Made refused the element, so it is taken out directly rather than through the work.
            current.RemoveChild(child);
            return false;
        }
        if (!child.SetAttribute(kElementType, kContainer) || !child.SetAttributeInt(kValueType, valueType)) {
            (void)work.Remove(current, child);
            return false;
        }
        // Only the first element created is kept; removing it removes every container made under
        // it too.
        if (made && !made->IsBound()) made->Assign(child);
        current.Assign(child);
        return true;
    };
    // A null GUID is the global store, whose container is the root itself; no entity element is
    // looked up.
    if (!entityGuid.IsNull()) {
        // The entity element is looked for among all the root's children once per store, not per call;
        // one taken out since (a unit's own delete) has no parent and is looked for again.
        if (entity.IsBound() && entity.GetParentNode()) {
            above.Assign(current);
            current.Assign(entity);
        } else {
            if (!step(GuidToXmlName(entityGuid), kEntityOrGuidFolder)) return false;
            entity.Assign(current);
        }
    }
    // For "{GUID}\\Events", the first component becomes a GUID element of kind 3 and the second an
    // encoded folder of kind 1.
    for (std::u16string_view part : parts) {
        int valueType = kFolder;
        const TStringEx name = ComponentElement(part, valueType);
        if (!step(name, valueType)) return false;
    }
    if (parent) parent->Assign(above);
    out.Assign(current);
    return true;
}

bool TXmlConfigStore::FindValue(const WCHAR* folder, const WCHAR* name, TXmlElement& out) {
    TXmlElement container;
    // Values are only read, never created; a missing folder or value gives false.
    return IsValidValueName(name) && Locate(folder, false, container) &&
           out.Find(EncodeXmlName(name), container, kElementType, kValue);
}

bool TXmlConfigStore::ReadText(const WCHAR* folder, const WCHAR* name, TStringEx& out) {
    TXmlElement value;
    return FindValue(folder, name, value) && value.GetText(out);
}

uint32_t TXmlConfigStore::WriteValue(const WCHAR* folder, const WCHAR* name, const WCHAR* text,
                                     int valueType) {
    // Checked before anything is located or made, so a bad name, unstorable text or a work without
    // changes alters nothing.
    if (!IsValidValueName(name) || !IsStorableText(text) || !work.Changing()) return 0;
    TXmlElement container, made;
    if (!Locate(folder, true, container, nullptr, &made)) {
        TakeBack(work, made);
        return 0;
    }
    const TStringEx elementName = EncodeXmlName(name);
    TXmlElement value;
    const bool existed = value.Find(elementName, container, kElementType, kValue);
    // An existing value is reported with Altering before it changes; a new one is created and then
    // reported with Made.
    bool ok = existed ? work.Altering(value) : value.Create(elementName, container);
    if (!existed && ok && !work.Made(value)) {
        container.RemoveChild(value);
        ok = false;
    }
    // Only a new value needs ElementType; every value gets its text and ValueType set anew.
    ok = ok && (existed || value.SetAttribute(kElementType, kValue));
    ok = ok && value.SetContentText(text) && value.SetAttributeInt(kValueType, valueType);
    if (!ok) {
        // On failure the new value element goes first, then any containers this call made for it.
        if (!existed && value.IsBound() && value.GetParentNode()) (void)work.Remove(container, value);
        TakeBack(work, made);
    }
    // The bool result becomes 1 or 0.
    return ok;
}

uint32_t TXmlConfigStore::GetString(const WCHAR* folder, const WCHAR* name, TStringEx& out) {
    TStringEx text;
    if (!ReadText(folder, name, text)) return 0;
    out = std::move(text);
    return 1;
}

uint32_t TXmlConfigStore::SetString(const WCHAR* folder, const WCHAR* name, const WCHAR* text) {
    // Null text is stored as the empty string.
    return WriteValue(folder, name, text ? text : u"", kStrValue);
}

uint32_t TXmlConfigStore::GetDword(const WCHAR* folder, const WCHAR* name, uint32_t* out) {
    TStringEx text;
    int64_t value = 0;
    // Written signed ("-1" for 0xFFFFFFFF); a dword written unsigned by hand reads as well.
    if (!out || !ReadText(folder, name, text) || !ParseXmlDecimal(text, INT32_MIN, UINT32_MAX, value))
        return 0;
    *out = static_cast<uint32_t>(value);
    return 1;
}

uint32_t TXmlConfigStore::SetDword(const WCHAR* folder, const WCHAR* name, uint32_t value) {
    TStringEx text;
    // The value is written signed, so 0xFFFFFFFF is stored as "-1".
    FormatXmlInt(static_cast<int32_t>(value), text);
    return WriteValue(folder, name, text, kIntValue);
}

uint32_t TXmlConfigStore::GetBinary(const WCHAR* folder, const WCHAR* name, void* buffer, uint32_t* size) {
    TStringEx text;
    return size && ReadText(folder, name, text) && HexToBinary(text, buffer, size);
}

uint32_t TXmlConfigStore::SetBinary(const WCHAR* folder, const WCHAR* name, const void* data, uint32_t size) {
    // Hex takes two characters per byte, so size is capped at half the text limit; null data is
    // accepted only with size zero.
    if ((!data && size) || size > xml::kMaxTextBytes / 2) return 0;
    return WriteValue(folder, name, BinaryToHex(data, size), kBinValue);
}

uint32_t TXmlConfigStore::GetEntityConfig(TEntity& entity) {
    return ReadStoredHeader(*this, entity);
}

uint32_t TXmlConfigStore::SetEntityConfig(const TEntity& entity) {
    return WriteStoredHeader(*this, entity);
}

uint32_t TXmlConfigStore::GetValueType(const WCHAR* folder, const WCHAR* name, uint32_t* type) {
    TXmlElement value;
    int stored = -1;
    if (!type || !FindValue(folder, name, value) || !value.GetAttributeInt(kValueType, stored)) return 0;
    // Any other stored kind, a folder kind included, reports no value type.
    switch (stored) {
        case kIntValue:
            *type = kConfigValueInt;
            return 1;
        case kStrValue:
        // Kind 3 is reported as a string.
        case kEntityOrGuidFolder:
            *type = kConfigValueStr;
            return 1;
        case kBinValue:
            *type = kConfigValueBin;
            return 1;
        default:
            return 0;
    }
}

uint32_t TXmlConfigStore::GetValueSize(const WCHAR* folder, const WCHAR* name, uint32_t* size) {
    uint32_t type = 0;
    TStringEx text;
    if (!size || !GetValueType(folder, name, &type) || !ReadText(folder, name, text)) return 0;
    *size = type == kConfigValueInt ? 4 : type == kConfigValueStr ? text.GetLength() : text.GetLength() / 2;
    return 1;
}

uint32_t TXmlConfigStore::CreateFolder(const WCHAR* parent, const WCHAR* name) {
    TStringEx path(parent);
    // parent "A" and name "B" join as "A\\B"; an empty parent leaves name alone.
    if (path.GetLength()) path += u"\\";
    path += name;
    // An empty path would be the entity itself, which is no folder.
    if (!path.GetLength()) return 0;
    TXmlElement folder, made;
    // A folder that already exists succeeds as well, with nothing made.
    if (Locate(path, true, folder, nullptr, &made)) return 1;
    TakeBack(work, made);
    return 0;
}

uint32_t TXmlConfigStore::CreateFolder(const WCHAR* parent, const TGuid& guid) {
    // The braced text is made a GUID element by Locate, so EnumSubFolders gives it back in the
    // same braced form.
    return CreateFolder(parent, static_cast<const WCHAR*>(BracedGuidText(*guid.GetGuid())));
}

uint32_t TXmlConfigStore::EnumChildren(const WCHAR* folder, int elementType, WCHAR**& names,
                                       uint32_t* count) {
    // The outputs are reset first, so any failure leaves null names and a zero count.
    names = nullptr;
    if (count) *count = 0;
    TXmlElement container;
    TXmlNodeList children;
    if (!count || !Locate(folder, false, container) || !container.SelectNodes(u"*", children)) return 0;
    TStringEx wanted;
    // Compares against the decimal text of elementType: "0" lists folders and "1" lists values.
    FormatXmlInt(elementType, wanted);
    std::vector<TStringEx> found;
    for (std::unique_ptr<TXmlNode> child; (child = children.NextNode());) {
        auto* element = dynamic_cast<TXmlElement*>(child.get());
        TStringEx name;
        if (!element || !HasAttribute(*element, kElementType, wanted) || !element->GetTagName(name)) continue;
        GUID guid = GUID_NULL;
        // Folders of kind 3 named "_" + GUID are listed as braced GUID text, and all other names
        // are decoded.
        const bool guidFolder =
            elementType == 0 && HasAttribute(*element, kValueType, u"3") && GuidOfElement(name, guid);
        found.push_back(guidFolder ? BracedGuidText(guid) : DecodeXmlName(name));
    }
    // An empty folder succeeds, with null names and a zero count.
    if (found.empty()) return 1;
    auto array = std::make_unique<WCHAR*[]>(found.size());
    for (size_t i = 0; i < found.size(); ++i) array[i] = CopyStoreName(found[i]);
    // The caller owns the array from here, and each name in it comes from CopyStoreName.
    names = array.release();
    *count = static_cast<uint32_t>(found.size());
    return 1;
}

uint32_t TXmlConfigStore::EnumSubFolders(const WCHAR* folder, WCHAR**& names, uint32_t* count) {
    return EnumChildren(folder, 0, names, count);
}

uint32_t TXmlConfigStore::EnumValues(const WCHAR* folder, WCHAR**& names, uint32_t* count) {
    return EnumChildren(folder, 1, names, count);
}

uint32_t TXmlConfigStore::DeleteFolder(const WCHAR* folder) {
    std::vector<std::u16string_view> parts;
    // The root is the entity itself: DeleteEntity removes it, DeleteFolder never does.
    if (!folder || !*folder || !SplitPath(folder, parts)) return 0;
    TXmlElement target, parent;
    // A folder that is not there is deleted already.
    if (!Locate(folder, false, target, &parent)) return 1;
    // Succeeds only while the work allows changes and the removal goes through.
    return work.Changing() && work.Remove(parent, target);
}

uint32_t TXmlConfigStore::DeleteEntity() {
    if (entityGuid.IsNull()) {
        // The global store's root is the provider's own element: it is emptied, never removed.
        if (!work.Changing()) return 0;
        bool ok = true;
        // The next sibling is taken before removal, since removal detaches the child; a failed
        // removal does not stop the loop but makes the result 0.
        for (std::unique_ptr<TXmlNode> child = root.GetFirstChild(); child;) {
            std::unique_ptr<TXmlNode> next = child->GetNextSibling();
            ok = work.Remove(root, *child) && ok;
            child = std::move(next);
        }
        return ok;
    }
    TXmlElement entity, parent;
    // With no folder, Locate gives the entity element and the root as parent; an entity that is
    // not there counts as deleted.
    if (!Locate(nullptr, false, entity, &parent)) return 1;
    return work.Changing() && work.Remove(parent, entity);
}

uint32_t TXmlConfigStore::ReadVersion(uint32_t* version) {
    if (!version) return 0;
    *version = 0;
    return GetDword(nullptr, kVersionValue, version);
}

uint32_t TXmlConfigStore::WriteVersion(const uint32_t* version) {
    return version && SetDword(nullptr, kVersionValue, *version);
}
