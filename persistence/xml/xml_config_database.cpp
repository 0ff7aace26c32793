/*
 * Runs the XML provider's database over a borrowed document. Init binds the root element, or makes
 * one, and each opened store begins a unit of work on the document's shared TXmlDocumentWork; the
 * matching release then ends that unit, kept or undone. Look holds a unit only while reading
 * something that changes nothing, so Init and EnumEntities wait on another thread's unit just as
 * an open does. Own checks that a released store was begun on this same work object before any
 * unit is ended, so a store from elsewhere ends nothing.
 */
#include "persistence/xml/xml_config_database.h"

#include "core/xml/xml_name.h"
#include "core/xml/xml_node_list.h"
#include "persistence/xml/xml_config_store.h"

namespace {

// A unit of the document's work held for a look that changes nothing.
class Look {
public:
    // begun is false when Begin does not get the unit, for instance when another thread's unit
    // outlasts the wait; callers test the object and answer 0.
    Look(TXmlDocumentWork& work, const TStringEx& file) : work(work), begun(work.Begin(file)) {}
    ~Look() {
        if (begun) (void)work.End(true);  // nothing changed: nothing to keep or undo
    }
    Look(const Look&) = delete;
    Look& operator=(const Look&) = delete;
    explicit operator bool() const { return begun; }

private:
    TXmlDocumentWork& work;
    bool begun;
};

}  // namespace

TXmlConfigDatabase::TXmlConfigDatabase(TXmlDocument* document, const WCHAR* rootName, const WCHAR* file)
    : document(document), rootName(rootName), file(file) {}

uint32_t TXmlConfigDatabase::Init() {
    if (!document || !document->IsBound()) return 0;
    // The work object comes from the document, so a clone on the same document gets the same one
    // and shares its units.
    work = TXmlDocumentWork::For(*document);
    Look look(*work, file);
    if (!look) return 0;
    // An existing root is kept whatever its name. Create fails for a root name that is no XML
    // name, which makes Init answer 0.
    return document->GetDocumentElement(root) || root.Create(rootName, *document);
}

TConfigStore* TXmlConfigDatabase::OpenStore(const TGuid& guid) {
    // The unit begun here stays open until the store is handed back to ReleaseStoreOk or
    // ReleaseStoreFailed.
    if (!root.IsBound() || !work || !work->Begin(file)) return nullptr;
    return new TXmlConfigStore(root, *work, guid);
}

TConfigStore* TXmlConfigDatabase::OpenEntityStore(const TGuid& guid) {
    // The null GUID has no element of its own: it would be the root, where every entity lives.
    if (guid.IsNull()) return nullptr;
    return OpenStore(guid);
}

TConfigStore* TXmlConfigDatabase::OpenGlobalStore() {
    return OpenStore(TGuid());
}

TXmlConfigStore* TXmlConfigDatabase::Own(TConfigStore* store) const {
    auto* own = store && store->IsXml() ? dynamic_cast<TXmlConfigStore*>(store) : nullptr;
    // Matching the work object means the unit ended on release is the one this store's open began.
    return own && work && &own->GetWork() == work.get() ? own : nullptr;
}

void TXmlConfigDatabase::ReleaseStoreFailed(TConfigStore* store) {
    TXmlConfigStore* own = Own(store);
    if (!own) return;
    (void)work->End(false);  // undone whatever it answers: the store's caller already failed
    delete own;
}

uint32_t TXmlConfigDatabase::ReleaseStoreOk(TConfigStore* store) {
    TXmlConfigStore* own = Own(store);
    if (!own) return 0;
    // False when the changed document could not be written to the file; the unit is then undone as
    // well.
    const bool kept = work->End(true);
    delete own;
    return kept;
}

uint32_t TXmlConfigDatabase::EnumEntities(TGuidList& guids) {
    guids.Clear();
    if (!root.IsBound() || !work) return 0;
    Look look(*work, file);
    TXmlNodeList children;
    if (!look || !root.SelectNodes(u"*", children)) return 0;
    for (std::unique_ptr<TXmlNode> child; (child = children.NextNode());) {
        auto* element = dynamic_cast<TXmlElement*>(child.get());
        TStringEx elementType, valueType, name;
        if (!element || !element->GetAttribute(u"ElementType", elementType) || !elementType.Equals(u"0") ||
            !element->GetAttribute(u"ValueType", valueType) || !valueType.Equals(u"3") ||
            !element->GetTagName(name))
            continue;
        // Names that are not "_" plus a GUID come back as the null GUID and are skipped, as
        // OpenEntityStore refuses it too.
        const TGuid guid = XmlNameToGuid(name);
        if (!guid.IsNull()) guids.Add(*guid.GetGuid());
    }
    return 1;
}
