// TXmlDocumentWork: units of work on one XML configuration document, shared by every provider of it
// (clones included), so that a save is atomic in the document and in its file.
//
// - A unit belongs to one thread from Begin to its matching End and holds the document's lock meanwhile:
//   another thread's Begin waits for it (at most kXmlWorkWaitMs) and fails when it does not end in time.
//   A Begin on the thread that holds the unit joins it (stores opened inside a store's work, as the schema
//   upgrade does); the unit ends with the outermost End.
// - Changing() comes before every change a unit makes, and each change is logged with what undoes it:
//   Made after a node is made, Remove in place of RemoveChild, Altering before an element's attributes or
//   content change. A unit that failed (End(false) at any level) undoes its log, latest first, at its end;
//   a kept one writes the document to the unit's file (temporary file in the same folder, flushed,
//   renamed: the file holds the old or the new document), and when that fails undoes its log too, so the
//   document always matches the file. The log holds what the unit changed, never a copy of the document:
//   a unit costs in proportion to its changes. A unit that changed nothing writes nothing; without a
//   file the document is only kept in memory.
// REQUIRES: End runs on the thread that called Begin (asserted in debug builds; elsewhere it fails and
// leaves the unit to its thread). The document outlives every work object made for it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "Os/thread_affinity.h"
#include "core/string_ex.h"
#include "core/xml/xml_document.h"
#include "core/xml/xml_element.h"
#include "persistence/xml/xml_root_index.h"

inline constexpr uint64_t kXmlWorkWaitMs = 10000;

class TXmlDocumentWork {
public:
    // The one work object of the document, made on first use; it lives while a provider holds it.
    static std::shared_ptr<TXmlDocumentWork> For(TXmlDocument& document);

    explicit TXmlDocumentWork(TXmlDocument& document) : document(document) {}
    TXmlDocumentWork(const TXmlDocumentWork&) = delete;
    TXmlDocumentWork& operator=(const TXmlDocumentWork&) = delete;

    // Starts a unit that saves to file (empty: none) or joins the calling thread's unit.
    [[nodiscard]] bool Begin(const TStringEx& file);
    // Before a change: false when the unit cannot keep what it needs to undo it (the change must not
    // happen), or when the calling thread holds no unit.
    [[nodiscard]] bool Changing();
    // After node was made and put in the document: its undo takes it out again. False: it cannot be
    // undone, and the caller takes it out itself.
    [[nodiscard]] bool Made(TXmlNode& node);
    // Takes child out of parent; its undo puts it back where it was.
    [[nodiscard]] bool Remove(TXmlNode& parent, TXmlNode& child);
    // Before element's attributes or content change: its undo gives it back those it has now.
    [[nodiscard]] bool Altering(TXmlElement& element);
    // Ends one level. For the outermost: true when the work is kept (keep, nothing failed inside, and the
    // file written) or undone (!keep); false otherwise, the document restored.
    [[nodiscard]] bool End(bool keep);

    // Whether the calling thread holds the unit.
    bool HeldHere();

    // TXmlElement::Find among the children of root, the document's element, in time that does not grow
    // with their number (xml_root_index.h). REQUIRES: the calling thread holds the unit.
    bool FindUnderRoot(TXmlElement& root, const TStringEx& name, const WCHAR* attribute, const WCHAR* value,
                       TXmlElement& out);

private:
    // One logged change and what undoes it.
    struct Step {
        enum Kind { kMade, kRemoved, kAltered } kind;
        std::unique_ptr<TXmlNode> node;
        std::unique_ptr<TXmlNode> parent;  // kRemoved: where it was
        std::unique_ptr<TXmlNode> next;    // kRemoved: its next sibling then (unbound: it was the last)
        std::unique_ptr<TXmlElement> before;  // kAltered: a copy of the element as it was
    };

    bool Log(Step step);
    // Undoes the log, latest first; false when a step could not be undone.
    bool Undo();

    TXmlDocument& document;
    std::mutex lock;
    std::condition_variable ended;
    TThreadAffinity owner;  // bound while a unit is open
    unsigned depth = 0;
    // What the unit needs at its end; touched only by the owner thread.
    TStringEx file;
    bool failed = false;
    bool changed = false;
    std::vector<Step> log;
    // Lives across units: built once per load of the document, kept in step by every change logged here.
    TXmlRootIndex rootIndex;
};
