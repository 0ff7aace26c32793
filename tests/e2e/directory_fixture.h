// TDirectoryFixture: a directory that the module's replicator and tester talk to in the end-to-end suite
// (directory_suite.h). The suite runs its cases once per implementation: the stand-in program
// vexa-directory over the network protocol (directory_process.h), or another that serves the same entity
// set some other way.
//
// Contract:
// - Start(seed): serves the seeded sites (SeedGuid(1..n) of tools/directory/directory_seed.h, named
//   "Site i") and, when seed.priorityList is not empty, the fail-over group's priority list (its fixed GUID)
//   naming these members, primary first; false when the directory cannot start. Called once.
// - Address() and ConnectionType(): what a priority-list entry gives to reach this directory (the address
//   text, and the connection type: the port of the network protocol, 0 for DCOM). Known once started.
// - Changes made at the directory, each reaching every registered application as the directory's
//   callbacks: Put (that entity named so, added as a site when not stored, every field stamped now),
//   PutEntity (that entity of any class, every field it holds stamped now, added when not stored, else
//   copied over the stored one's fields), PutPriorityList (a priority list of that GUID naming these
//   members), Remove. Each is done when it answers; false when the directory did not take it.
// - Switches: SetSilent (no hello, no answer, no callback while on), SetRefusing (new connections refused
//   while on), Drop (every connection closed now). False when the directory did not take them.
// - Get(guid): a copy of the entity as the directory holds it, fields and timestamps; null when not stored.
// - Pushes(): every entity an application pushed since the start, in order of arrival.
// - Registrations(): how many times an application registered since the start (each brings a bulk list).
// - Journal(): what the directory logged, shown when a case fails.
// - ServesOtherProcesses(): whether programs other than the test's process can reach it (the substitute
//   host run as a process needs that).
// - Calls come from the test's thread, which dispatches its messages while it waits for the module.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/entity.h"
#include "platform/base/types.h"

namespace e2e {

// A member of the fail-over group as a priority list names it; an empty address names the directory
// itself (Address()). Every member is reached with the directory's ConnectionType().
struct TGroupMember {
    std::u16string name;
    std::u16string address;
};

struct TDirectorySeed {
    uint32_t sites = 0;
    std::vector<TGroupMember> priorityList;
};

struct TPushed {
    bool isNew = false;  // PushNewEntity (an entity only the application had), else PushEntity
    GUID guid = GUID_NULL;
};

class TDirectoryFixture {
public:
    virtual ~TDirectoryFixture() = default;

    [[nodiscard]] virtual bool Start(const TDirectorySeed& seed) = 0;
    virtual std::u16string Address() const = 0;
    virtual DWORD ConnectionType() const = 0;

    [[nodiscard]] virtual bool Put(const GUID& guid, const std::u16string& name) = 0;
    [[nodiscard]] virtual bool PutEntity(const TEntity& entity) = 0;
    [[nodiscard]] virtual bool PutPriorityList(const GUID& guid,
                                               const std::vector<TGroupMember>& members) = 0;
    [[nodiscard]] virtual bool Remove(const GUID& guid) = 0;

    [[nodiscard]] virtual bool SetSilent(bool on) = 0;
    [[nodiscard]] virtual bool SetRefusing(bool on) = 0;
    [[nodiscard]] virtual bool Drop() = 0;

    virtual std::unique_ptr<TEntity> Get(const GUID& guid) = 0;
    virtual std::vector<TPushed> Pushes() = 0;
    virtual size_t Registrations() = 0;

    virtual std::string Journal() = 0;
    virtual bool ServesOtherProcesses() const = 0;
};

// One implementation as the suite's parameter.
struct TDirectoryKind {
    const char* name;  // the instance's name in test names: letters and digits
    std::function<std::unique_ptr<TDirectoryFixture>()> make;
};

}  // namespace e2e
