// The end-to-end suite against the directory stand-in's DCOM directory in this process
// (tools/directory/dcom_directory_object.h): the module connects over DCOM (connection type 0), activating
// the directory on 127.0.0.1, whose echo is answered at once. Silence is the directory down (every call
// answered as unavailable, activations refused), refusing is the host down for activations, and a drop ends
// the connection of every object made so far.
#include <mutex>
#include <string>

#include "appconn/records/callback_blob.h"
#include "entities/applications/site_entity.h"
#include "platform/com/named_hosts.h"
#include "platform/icmp/icmp_test_seams.h"
#include "tests/e2e/directory_suite.h"
#include "tools/directory/dcom_directory_object.h"
#include "tools/directory/directory_seed.h"

namespace e2e {
namespace {

constexpr WCHAR kHost[] = u"127.0.0.1";

class TDcomStandin final : public TDirectoryFixture, private TDCOMDirectoryHooks {
public:
    // Keeps the log's lines so Journal can show them, and sets the hooks before Start registers
    // the server.
    TDcomStandin() {
        m_log.KeepLines();
        m_server.SetHooks(this);
    }
    ~TDcomStandin() override {
        m_server.Revoke();
        com::SetHostDown(kHost, false);  // the switch outlives the registration
    }

    // The priority list's Put result is not checked, so only the server's registration decides
    // success.
    bool Start(const TDirectorySeed& seed) override {
        SeedEntities(m_entities, seed.sites);
        if (!seed.priorityList.empty())
            (void)m_entities.Put(*MakePriorityList(Members(seed.priorityList)), nullptr);
        return SUCCEEDED(m_server.Register(kHost));
    }
    std::u16string Address() const override { return kHost; }
    DWORD ConnectionType() const override { return 0; }

    // A GUID not stored becomes a new site entity, and a put that changes nothing answers false.
    bool Put(const GUID& guid, const std::u16string& name) override {
        std::unique_ptr<TEntity> entity = m_entities.Get(guid);
        if (!entity) entity = std::make_unique<TSiteEntity>(guid);
        entity->SetName(name.c_str());
        return m_entities.Put(*entity, nullptr) != TDirectoryEntitySet::Change::kNone;
    }
    bool PutEntity(const TEntity& entity) override {
        return m_entities.Put(entity, nullptr) != TDirectoryEntitySet::Change::kNone;
    }
    bool PutPriorityList(const GUID& guid, const std::vector<TGroupMember>& members) override {
        return m_entities.Put(*MakePriorityList(Members(members), guid), nullptr) !=
               TDirectoryEntitySet::Change::kNone;
    }
    bool Remove(const GUID& guid) override { return m_entities.Remove(guid, nullptr); }

    // Ending silence puts the host back down while refusing is still on, so the refusal outlasts
    // the silence.
    bool SetSilent(bool on) override {
        m_server.SetDown(on);
        if (!on && m_bRefusing) com::SetHostDown(kHost, true);
        return true;
    }
    // The host stays down when refusing ends while the server is down: refuse on, silent on, then
    // refuse off still leaves the host down.
    bool SetRefusing(bool on) override {
        m_bRefusing = on;
        com::SetHostDown(kHost, on || m_server.IsDown());
        return true;
    }
    // The server's result is ignored, so a drop always answers true.
    bool Drop() override {
        (void)m_server.Drop();
        return true;
    }

    std::unique_ptr<TEntity> Get(const GUID& guid) override { return m_entities.Get(guid); }
    std::vector<TPushed> Pushes() override {
        std::lock_guard hold(m_lock);
        return m_pushes;
    }
    size_t Registrations() override {
        std::lock_guard hold(m_lock);
        return m_registrations;
    }
    std::string Journal() override {
        std::string text;
        for (const std::string& line : m_log.Lines()) text += line + "\n";
        return text;
    }
    bool ServesOtherProcesses() const override { return false; }

private:
    // An empty address stands for this directory's own address, and every entry gets connection
    // type 0.
    std::vector<TPriorityListMember> Members(const std::vector<TGroupMember>& members) const {
        std::vector<TPriorityListMember> entries;
        for (const TGroupMember& member : members)
            entries.push_back(
                {member.name, member.address.empty() ? Address() : member.address, ConnectionType()});
        return entries;
    }

    // The directory's objects call these on the module's threads.
    std::optional<HRESULT> OnCall(const TDCOMDirectoryCall& call) override {
        const bool isNew = call.method == "PushNewEntity";
        std::lock_guard hold(m_lock);
        // Every RegisterApplication is counted, whatever else the call holds.
        if (call.method == "RegisterApplication") ++m_registrations;
        // Only the two push methods are decoded, and every call returns nullopt.
        if (!isNew && call.method != "PushEntity") return std::nullopt;
        // The pushed entity is read from the call's first blob, and a blob that yields no entity
        // records nothing.
        TCallbackBlob blob(call.blobs[0].data(), static_cast<DWORD>(call.blobs[0].size()));
        if (const std::unique_ptr<TEntity> entity = blob.ReadEntity())
            m_pushes.push_back({isNew, entity->GetGuid()});
        return std::nullopt;
    }
    bool Offers(REFIID) override { return true; }
    std::optional<TEntityAnswer> EntityAnswer() override { return std::nullopt; }

    // Makes ICMP echoes report reachable for as long as the fixture lives.
    icmp::testing::ScopedReachability m_echoes{icmp::testing::Reachability::kReachable};
    TDirectoryLog m_log;
    TDirectoryEntitySet m_entities;
    // Declared after the entity set and log it is given, so they are built before it and destroyed
    // after it.
    TDCOMDirectoryServer m_server{m_entities, m_log};
    bool m_bRefusing = false;
    // Guards the push list and registration count, which the test's thread reads while the hooks
    // write them.
    std::mutex m_lock;
    std::vector<TPushed> m_pushes;  // guarded by m_lock
    size_t m_registrations = 0;     // guarded by m_lock
};

std::unique_ptr<TDirectoryFixture> MakeDcomStandin() {
    return std::make_unique<TDcomStandin>();
}

}  // namespace

// Runs the suite once against this fixture, named DcomStandin in test names.
INSTANTIATE_TEST_SUITE_P(InProcess, DirectoryEndToEnd,
                         ::testing::Values(TDirectoryKind{"DcomStandin", MakeDcomStandin}), KindName);

}  // namespace e2e
