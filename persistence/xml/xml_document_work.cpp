#include "persistence/xml/xml_document_work.h"

#include <algorithm>
#include <chrono>
#include <map>

#include "Os/debug.h"
#include "platform/kernel/clock.h"

std::shared_ptr<TXmlDocumentWork> TXmlDocumentWork::For(TXmlDocument& document) {
    // Never destroyed: providers may go while the process exits.
    static std::mutex& registryLock = *new std::mutex;
    static auto& works = *new std::map<TXmlDocument*, std::weak_ptr<TXmlDocumentWork>>;
    std::lock_guard<std::mutex> hold(registryLock);
    for (auto it = works.begin(); it != works.end();)
        it = it->second.expired() ? works.erase(it) : std::next(it);
    std::shared_ptr<TXmlDocumentWork> work = works[&document].lock();
    if (!work) {
        work = std::make_shared<TXmlDocumentWork>(document);
        works[&document] = work;
    }
    return work;
}

bool TXmlDocumentWork::Begin(const TStringEx& unitFile) {
    std::unique_lock<std::mutex> hold(lock);
    if (depth > 0 && owner.CalledOnOwner()) {
        ++depth;
        return true;
    }
    const uint64_t deadline = GetTickCount64() + kXmlWorkWaitMs;
    while (depth > 0) {
        const uint64_t now = GetTickCount64();
        if (now >= deadline) return false;
        // Woken at least every 100 ms, so the deadline follows the tick clock (which tests may move).
        ended.wait_for(hold, std::chrono::milliseconds(std::min<uint64_t>(deadline - now, 100)));
    }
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
    if (!HeldHere()) return false;
    if (changed) return true;
    TXmlElement root;
    if (!document.GetDocumentElement(root) || !root.Clone(true, copy)) return false;
    changed = true;
    return true;
}

bool TXmlDocumentWork::Restore() {
    TXmlElement root;
    if (!document.GetDocumentElement(root)) return false;
    bool ok = true;
    for (std::unique_ptr<TXmlNode> child = root.GetFirstChild(); child;) {
        std::unique_ptr<TXmlNode> next = child->GetNextSibling();
        ok = root.RemoveChild(*child) && ok;
        child = std::move(next);
    }
    for (std::unique_ptr<TXmlNode> child = copy.GetFirstChild(); child;) {
        std::unique_ptr<TXmlNode> next = child->GetNextSibling();
        ok = root.AppendChild(*child) && ok;
        child = std::move(next);
    }
    return ok;
}

bool TXmlDocumentWork::End(bool keep) {
    const bool mine = HeldHere();
    ASSERT(mine);  // a unit of work ends on the thread that began it
    if (!mine) return false;
    if (!keep) failed = true;
    {
        std::lock_guard<std::mutex> hold(lock);
        if (depth > 1) {
            --depth;
            return true;
        }
    }
    bool kept = !failed;
    bool consistent = true;
    if (changed) {
        if (kept && file.GetLength()) kept = document.Save(file);
        if (!kept) consistent = Restore();
    }
    copy.Release();
    changed = false;
    {
        std::lock_guard<std::mutex> hold(lock);
        depth = 0;
        owner.Detach();
    }
    ended.notify_all();
    return keep ? kept : consistent;
}
