/*
 * Runs units of work on one XML document. For hands every caller of a document the same shared
 * work object, and Begin claims it for the calling thread or deepens that thread's own unit.
 * Changing, Made, Remove and Altering log each change together with what undoes it. The outermost
 * End either saves the document to the unit's file or replays the log backwards through Undo. The
 * root index hears of every child put under the root or taken from it, so its look-ups stay
 * current.
 */
#include "persistence/xml/xml_document_work.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <new>

#include "Os/debug.h"
#include "core/xml/xml_node_list.h"
#include "platform/kernel/clock.h"

std::shared_ptr<TXmlDocumentWork> TXmlDocumentWork::For(TXmlDocument& document) {
    // Never destroyed: providers may go while the process exits.
    static std::mutex& registryLock = *new std::mutex;
    static auto& works = *new std::map<TXmlDocument*, std::weak_ptr<TXmlDocumentWork>>;
    std::lock_guard<std::mutex> hold(registryLock);
    // Entries whose work object has gone are swept on every call, so the map holds only documents
    // still in use.
    for (auto it = works.begin(); it != works.end();)
        it = it->second.expired() ? works.erase(it) : std::next(it);
    // An entry that is missing or expired gives an empty pointer here, and a new work object takes
    // its place.
    std::shared_ptr<TXmlDocumentWork> work = works[&document].lock();
    if (!work) {
        work = std::make_shared<TXmlDocumentWork>(document);
        works[&document] = work;
    }
    return work;
}

bool TXmlDocumentWork::Begin(const TStringEx& unitFile) {
    std::unique_lock<std::mutex> hold(lock);
    // Only the owning thread may deepen its own unit; depth counts nested Begins, and each End
    // takes off one.
    if (depth > 0 && owner.CalledOnOwner()) {
        ++depth;
        return true;
    }
    // The whole wait is bounded by kXmlWorkWaitMs from this moment, however many times the thread
    // is woken; a Begin that times out returns false and leaves the unit to its owner.
    const uint64_t deadline = GetTickCount64() + kXmlWorkWaitMs;
    // Example: with 250 ms left the wait is 100 ms; with 40 ms left it is 40 ms, after which now
    // reaches the deadline and Begin fails unless the unit ended first.
    while (depth > 0) {
        const uint64_t now = GetTickCount64();
        if (now >= deadline) return false;
        // Woken at least every 100 ms, so the deadline follows the tick clock (which tests may move).
        ended.wait_for(hold, std::chrono::milliseconds(std::min<uint64_t>(deadline - now, 100)));
    }
    // Fresh state for an outermost unit, so failed or changed from an earlier unit cannot reach
    // this one.
    owner.Bind();
    depth = 1;
    file = unitFile;
    failed = false;
    changed = false;
    return true;
}

bool TXmlDocumentWork::HeldHere() {
    std::lock_guard<std::mutex> hold(lock);
    return depth > 0 && owner.CalledOnOwner();
}

bool TXmlDocumentWork::Changing() {
    // Marks the unit as changed even when nothing gets logged, so End will save it or undo it; a
    // thread that holds no unit gets false and must not change the document.
    if (!HeldHere()) return false;
    changed = true;
    return true;
}

namespace {

// A wrapper of its own on the node another wrapper is bound to, so that the log keeps it alive.
std::unique_ptr<TXmlNode> Held(const TXmlNode& node) {
    // An unbound node gives an unbound wrapper, which Remove uses to record that a child had no
    // next sibling.
    auto held = std::make_unique<TXmlNode>();
    if (IXMLDOMNode* bound = node.GetNode()) {
        bound->AddRef();
        held->BindNode(bound);
    }
    return held;
}

// Gives element the attributes and children that before has (before's children move over).
bool TakeOver(TXmlElement& element, TXmlElement& before) {
    // Keeps going through failures and reports them at the end: element's own attributes are
    // removed, before's are copied in, element's children are dropped, and before's children are
    // moved over.
    bool ok = true;
    TXmlNodeList attributes;
    ok = element.SelectNodes(u"@*", attributes) && ok;
    for (std::unique_ptr<TXmlNode> attribute; (attribute = attributes.NextNode());) {
        TStringEx name;
        ok = attribute->GetNodeName(name) && element.RemoveAttribute(name) && ok;
    }
    TXmlNodeList kept;
    ok = before.SelectNodes(u"@*", kept) && ok;
    for (std::unique_ptr<TXmlNode> attribute; (attribute = kept.NextNode());) {
        TStringEx name, value;
        ok = attribute->GetNodeName(name) && attribute->GetNodeValue(value) &&
             element.SetAttribute(name, value) && ok;
    }
    // The next sibling is read before the removal, since a removed child no longer leads to its
    // old siblings.
    for (std::unique_ptr<TXmlNode> child = element.GetFirstChild(); child;) {
        std::unique_ptr<TXmlNode> next = child->GetNextSibling();
        ok = element.RemoveChild(*child) && ok;
        child = std::move(next);
    }
    for (std::unique_ptr<TXmlNode> child = before.GetFirstChild(); child;) {
        std::unique_ptr<TXmlNode> next = child->GetNextSibling();
        ok = element.AppendChild(*child) && ok;
        child = std::move(next);
    }
    return ok;
}

}  // namespace

bool TXmlDocumentWork::Log(Step step) {
    if (!HeldHere()) return false;
    changed = true;
    try {
        log.push_back(std::move(step));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool TXmlDocumentWork::FindUnderRoot(TXmlElement& root, const TStringEx& name, const WCHAR* attribute,
                                     const WCHAR* value, TXmlElement& out) {
    if (!HeldHere()) return false;
    return rootIndex.Find(root, name, attribute, value, out);
}

bool TXmlDocumentWork::Made(TXmlNode& node) {
    // Logged only after the node was put in, so its undo finds it under a parent; on false the
    // caller takes the node out itself.
    if (!node.IsBound() || !Log({Step::kMade, Held(node), nullptr, nullptr, nullptr})) return false;
    if (std::unique_ptr<TXmlNode> parent = node.GetParentNode()) rootIndex.Added(*parent, node);
    return true;
}

bool TXmlDocumentWork::Remove(TXmlNode& parent, TXmlNode& child) {
    if (!parent.IsBound() || !child.IsBound()) return false;
    std::unique_ptr<TXmlNode> next = child.GetNextSibling();
    if (!Log({Step::kRemoved, Held(child), Held(parent), next ? std::move(next) : Held(TXmlNode()), nullptr}))
        return false;
    // Logged before the removal so no change happens without its undo; if the removal fails, the
    // step comes off the log again, which then holds only changes that were made.
    if (!parent.RemoveChild(child)) {
        log.pop_back();
        return false;
    }
    rootIndex.Removed(parent, child);
    return true;
}

bool TXmlDocumentWork::Altering(TXmlElement& element) {
    // The copy is taken before any change, and it is what the undo hands back.
    Step step{Step::kAltered, Held(element), nullptr, nullptr, std::make_unique<TXmlElement>()};
    return element.Clone(true, *step.before) && Log(std::move(step));
}

bool TXmlDocumentWork::Undo() {
    bool ok = true;
    // Latest first: each step finds the document as the step left it, its neighbours included.
    for (auto step = log.rbegin(); step != log.rend(); ++step) {
        switch (step->kind) {
            case Step::kMade:
                // Taken out again by a later step of the unit, its undo has put it back by now.
                if (std::unique_ptr<TXmlNode> parent = step->node->GetParentNode()) {
                    ok = parent->RemoveChild(*step->node) && ok;
                    // The index is told after the node is out, so its prune sees it gone.
                    rootIndex.Removed(*parent, *step->node);
                }
                break;
            case Step::kRemoved:
                // Later steps are already undone by now, so next stands where it stood when child
                // was taken.
                ok = step->parent->InsertBefore(*step->node, *step->next) && ok;
                rootIndex.Added(*step->parent, *step->node);
                break;
            case Step::kAltered: {
                TXmlElement element;
                // A new wrapper with its own reference to the altered element is handed to
                // element, which then takes over the copy's attributes and children.
                ok = element.BindNode(Held(*step->node)->DetachNode()) && TakeOver(element, *step->before) && ok;
                rootIndex.Restored(element);
                break;
            }
        }
    }
    return ok;
}

bool TXmlDocumentWork::End(bool keep) {
    const bool mine = HeldHere();
    ASSERT(mine);  // a unit of work ends on the thread that began it
    if (!mine) return false;
    // A failure at any level marks the whole unit failed, so the outermost End undoes it even if
    // it is called with keep.
    if (!keep) failed = true;
    {
        std::lock_guard<std::mutex> hold(lock);
        if (depth > 1) {
            --depth;
            return true;
        }
    }
    // Example: keep at every level and a save that succeeds leave kept true and nothing undone;
    // one inner End(false), or a failed save, makes kept false and Undo runs.
    bool kept = !failed;
    bool consistent = true;
    if (changed) {
        if (kept && file.GetLength()) kept = document.Save(file);
        if (!kept) consistent = Undo();
    }
    log.clear();
    changed = false;
    {
        std::lock_guard<std::mutex> hold(lock);
        depth = 0;
        // depth and owner are reset under the lock so waiting Begins see both together; notify_all
        // then wakes them.
        owner.Detach();
    }
    ended.notify_all();
    // With keep, the result is whether the work was kept; without it, whether every undo step
    // succeeded.
    return keep ? kept : consistent;
}
