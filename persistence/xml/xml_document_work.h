// TXmlDocumentWork: units of work on one XML configuration document, shared by every provider of it
// (clones included), so that a save is atomic in the document and in its file.
//
// - A unit belongs to one thread from Begin to its matching End and holds the document's lock meanwhile:
//   another thread's Begin waits for it (at most kXmlWorkWaitMs) and fails when it does not end in time.
//   A Begin on the thread that holds the unit joins it (stores opened inside a store's work, as the schema
//   upgrade does); the unit ends with the outermost End.
// - Changing() comes before every change a unit makes: the first one keeps a copy of the document
//   element's content. A unit that failed (End(false) at any level) restores that copy at its end; a
//   kept one writes the document to the unit's file (temporary file in the same folder, flushed, renamed:
//   the file holds the old or the new document), and when that fails restores the copy too, so the
//   document always matches the file. A unit that changed nothing writes nothing; without a file the
//   document is only kept in memory.
// REQUIRES: End runs on the thread that called Begin (asserted in debug builds; elsewhere it fails and
// leaves the unit to its thread). The document outlives every work object made for it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "Os/thread_affinity.h"
#include "core/string_ex.h"
#include "core/xml/xml_document.h"
#include "core/xml/xml_element.h"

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
    // Ends one level. For the outermost: true when the work is kept (keep, nothing failed inside, and the
    // file written) or undone (!keep); false otherwise, the document restored.
    [[nodiscard]] bool End(bool keep);

    // Whether the calling thread holds the unit.
    bool HeldHere();

private:
    bool Restore();

    TXmlDocument& document;
    std::mutex lock;
    std::condition_variable ended;
    TThreadAffinity owner;  // bound while a unit is open
    unsigned depth = 0;
    // What the unit needs at its end; touched only by the owner thread.
    TStringEx file;
    bool failed = false;
    bool changed = false;
    TXmlElement copy;
};
