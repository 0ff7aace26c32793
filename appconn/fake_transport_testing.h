// Test support: a transport that records every call it receives, answers with a result of its own, and
// can hold a call open. Its archiver and player are embedded, as a real transport's are. A callback
// holder that connects to such transports.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "Os/active_object_message_testing.h"
#include "appconn/callback_holder.h"
#include "appconn/interfaces/archiver_proxy.h"
#include "appconn/interfaces/directory_proxy.h"
#include "appconn/interfaces/player_proxy.h"
#include "appconn/interfaces/transport.h"
#include "appconn/records/stream_command.h"

// A proxy whose every operation adds its name to the journal and answers its result; the result's code is
// the answer code, or the code set for that operation's name (any thread may set it).
template <class Proxy>
class Recording : public Proxy {
public:
    explicit Recording(Journal& journal) : Proxy(0), journal(journal) {}

    void SetAnswerCode(uint32_t code) { this->result.SetCode(code); }
    void SetAnswerCode(const std::string& operation, uint32_t code) {
        std::lock_guard hold(codesLock);
        codes[operation] = code;
    }

protected:
    TResult* Answer(const char* name) {
        journal.Add(name);
        std::lock_guard hold(codesLock);
        if (auto code = codes.find(name); code != codes.end()) this->result.SetCode(code->second);
        return &this->result;
    }

    Journal& journal;

private:
    std::mutex codesLock;
    std::map<std::string, uint32_t> codes;  // guarded by codesLock
};

class FakeArchiver : public Recording<TArchiverProxy> {
public:
    using Recording::Recording;

    TStreamCommand lastCommand;
    GUID lastSecond = GUID_NULL;

    TResult* QueryEvent(const GUID&, const TEventQuery&) override { return Answer("QueryEvent"); }
    TResult* QueryMotion(const GUID&, const TMotionQuery&) override { return Answer("QueryMotion"); }
    TResult* QuerySequence(const GUID&, const TSequenceQuery&) override { return Answer("QuerySequence"); }
    TResult* ExportSequence(const GUID&, uint32_t, const TVideoSequence&, bool, bool,
                            const TConnectionInfo&) override {
        return Answer("ExportSequence");
    }
    TResult* OpenSequence(const GUID&, uint32_t, const TVideoSequence&, bool,
                          const TConnectionInfo&) override {
        return Answer("OpenSequence");
    }
    TResult* StreamCommand(const GUID&, const GUID& second, const TStreamCommand& command) override {
        lastCommand = command;
        lastSecond = second;
        return Answer("StreamCommand");
    }
    TResult* QueryMotion2(const GUID&, const TMotionQuery&) override { return Answer("QueryMotion2"); }
};

// A failure code makes the player unavailable (TPlayerProxy::IsAvailable).
class FakePlayer : public Recording<TPlayerProxy> {
public:
    using Recording::Recording;

    TResult* QueryEventResult(const GUID&, const GUID&, const TEventActionRecordList*, uint32_t) override {
        return Answer("QueryEventResult");
    }
    TResult* OpenSequenceResult(const GUID&, const GUID&, uint32_t, const TResultBase*,
                                const TConnectionInfo&) override {
        return Answer("OpenSequenceResult");
    }
    TResult* QuerySequenceResult(const GUID&, const GUID&, const TVideoSequenceList*, uint32_t) override {
        return Answer("QuerySequenceResult");
    }
    TResult* SequenceCompleted(const GUID&, const GUID&, uint32_t, const TResultBase*) override {
        return Answer("SequenceCompleted");
    }
    TResult* ExportSequenceResult(const GUID&, const GUID&, uint32_t, const TResultBase*,
                                  const TConnectionInfo&) override {
        return Answer("ExportSequenceResult");
    }
    TResult* ExportSequenceCompleted(const GUID&, const GUID&, uint32_t, const TResultBase*) override {
        return Answer("ExportSequenceCompleted");
    }
};

class FakeDirectory : public Recording<TDirectoryProxy> {
public:
    // name: how the journal calls this transport ("created <name>", "deleted <name>").
    FakeDirectory(Journal& journal, std::string name)
        : Recording(journal), archiver(journal), player(journal), name(std::move(name)) {
        journal.Add("created " + this->name);
    }
    ~FakeDirectory() override { journal.Add("deleted " + name); }

    FakeArchiver archiver;
    FakePlayer player;
    std::atomic<bool> connected{true};
    // What IsAlive answers while connected.
    std::atomic<bool> alive{true};
    // Runs inside GetEntity, between "GetEntity begins" and "GetEntity ends" (a long call, a callback...).
    std::function<void()> duringGetEntity;

    TTransport AsTransport() { return {std::unique_ptr<TDirectoryProxy>(this), &archiver, &player}; }

    TResult* Connect(const GUID&, const WCHAR*) override { return Answer("Connect"); }
    bool IsConnected() override { return connected; }
    bool IsAlive() override { return connected && alive; }
    void Disconnect() override { journal.Add("Disconnect"); }
    TResult* RegisterApplication(const TApplicationConfig&) override { return Answer("RegisterApplication"); }
    TResult* UnregisterApplication(const GUID&) override { return Answer("UnregisterApplication"); }
    TResult* Method105(const GUID&, const TEntityList&) override { return Answer("Method105"); }
    TResult* Method106(const GUID&, const TStreamable&) override { return Answer("Method106"); }
    TResult* Login(const GUID&, const TUserLogin&) override { return Answer("Login"); }
    TResult* Method108(const GUID&) override { return Answer("Method108"); }
    TResult* Method109(const GUID&, TStreamable&) override { return Answer("Method109"); }
    TResult* Method10A(const GUID&, const TStreamable&) override { return Answer("Method10A"); }
    TResult* TestConnection(const GUID&, const TResult&) override { return Answer("TestConnection"); }
    TResult* SendCommand(const GUID&, const TAppCommand&) override { return Answer("SendCommand"); }
    TResult* GetEntity(const GUID&, const GUID&, TEntity&) override {
        journal.Add("GetEntity begins");
        if (duringGetEntity) duringGetEntity();
        return Answer("GetEntity ends");
    }
    TResult* UpdateApplication(const GUID&, const TEntity&) override { return Answer("UpdateApplication"); }
    TResult* PushNewEntity(const GUID&, const TEntity&, uint32_t) override { return Answer("PushNewEntity"); }
    TResult* Method110(const GUID&, const GUID&) override { return Answer("Method110"); }
    TResult* Method111(const GUID&, GUID, GUID) override { return Answer("Method111"); }
    TResult* Method112(const GUID&, GUID, GUID) override { return Answer("Method112"); }
    TResult* PushEntity(const GUID&, const TEntity&) override { return Answer("PushEntity"); }

private:
    std::string name;
};

// A callback holder whose transports are fakes: Connect in mode 1 or 2 builds what make answers (null: no
// transport, as when one cannot be built); in mode 1 the callback object is given the synchronizer's
// interfaces, as the DCOM transport's maker does. Other modes build none.
class FakeTransportHolder : public TCallbackHolder {
public:
    using Maker = std::function<FakeDirectory*(uint32_t mode)>;
    explicit FakeTransportHolder(Maker make) : make(std::move(make)) {}

protected:
    TTransport CreateTransport(uint32_t mode, TDCOMApplicationStub* comSink, uint32_t) override {
        if (mode != kModeDcom && mode != kModeINet) return {};
        if (mode == kModeDcom && comSink) (void)comSink->SetSinks(GetSynchronizer().AsSinks());
        FakeDirectory* built = make(mode);
        return built ? built->AsTransport() : TTransport{};
    }

private:
    Maker make;
};

// Holds a forwarder's lock on a thread of its own until released.
template <class Forwarder>
class LockHolder {
public:
    explicit LockHolder(Forwarder& forwarder) : forwarder(forwarder) {
        std::promise<void> locked;
        auto taken = locked.get_future();
        thread = std::thread([this, &locked] {
            EXPECT_TRUE(this->forwarder.Lock());
            locked.set_value();
            release.get_future().wait();
            this->forwarder.Unlock();
        });
        taken.wait();
    }
    ~LockHolder() {
        release.set_value();
        thread.join();
    }

private:
    Forwarder& forwarder;
    std::promise<void> release;
    std::thread thread;
};
