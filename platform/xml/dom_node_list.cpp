/*
 * A COM list over a fixed snapshot of libxml2 nodes from one tree. The constructor holds each node
 * through the tree, and the destructor drops them all under the tree's lock, so the list keeps its
 * nodes held for as long as it lives. get_item wraps a node in a new node object on each call, and
 * nextNode walks the same indices with a cursor that reset sets back to zero.
 */
#include "platform/xml/dom_node_list.h"

#include <new>
#include <utility>

#include "platform/com/com_object.h"
#include "platform/xml/dom_node.h"

namespace xml::dom {

namespace {

class NodeList final : public com::Object<IXMLDOMNodeList> {
public:
    NodeList(TreeRef tree, std::vector<xmlNodePtr> nodes) : tree(std::move(tree)), nodes(std::move(nodes)) {
        for (xmlNodePtr n : this->nodes) this->tree->Hold(n);
    }

    HRESULT STDMETHODCALLTYPE get_item(LONG index, IXMLDOMNode** item) override {
        if (!item) return E_POINTER;
        *item = nullptr;
        std::lock_guard<std::recursive_mutex> hold(tree->lock);
        // A negative or too-large index answers S_FALSE with a null item, so nextNode at the end
        // keeps answering S_FALSE.
        if (index < 0 || static_cast<size_t>(index) >= nodes.size()) return S_FALSE;
        *item = NewNodeObject(tree, nodes[static_cast<size_t>(index)]);
        return *item ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE get_length(LONG* length) override {
        if (!length) return E_POINTER;
        *length = static_cast<LONG>(nodes.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE nextNode(IXMLDOMNode** next) override {
        if (!next) return E_POINTER;
        const HRESULT hr = get_item(static_cast<LONG>(position), next);
        // The cursor moves only on S_OK; after a failed allocation the next call tries the same
        // node again.
        if (hr == S_OK) ++position;
        return hr;
    }
    HRESULT STDMETHODCALLTYPE reset() override {
        position = 0;
        return S_OK;
    }

private:
    ~NodeList() override {
        std::lock_guard<std::recursive_mutex> hold(tree->lock);
        tree->DropAll(nodes);
    }

    TreeRef tree;
    std::vector<xmlNodePtr> nodes;
    size_t position = 0;
};

}  // namespace

IXMLDOMNodeList* NewNodeList(const TreeRef& tree, std::vector<xmlNodePtr> nodes) {
    try {
        auto* list = new NodeList(tree, std::move(nodes));
        list->AddRef();
        return list;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace xml::dom
