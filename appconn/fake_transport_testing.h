// Test support: a transport that records every call it receives, answers with a result of its own, and
// can hold a call open. Its archiver and player are embedded, as a real transport's are.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "Os/active_object_message_testing.h"
#include "appconn/archiver_proxy.h"
#include "appconn/directory_proxy.h"
#include "appconn/player_proxy.h"
#include "appconn/stream_command.h"
#include "appconn/transport.h"

// A proxy whose every operation adds its name to the journal and answers its result; the result's code is
// the answer code.
template <class Proxy>
class Recording : public Proxy {
public:
    explicit Recording(Journal& journal) : Proxy(0), journal(journal) {}

    void SetAnswerCode(uint32_t code) { this->result.SetCode(code); }

protected:
    TResult* Answer(const char* name) {
        journal.Add(name);
        return &this->result;
    }

    Journal& journal;
};

class FakeArchiver : public Recording<TArchiverProxy> {
public:
    using Recording::Recording;

    TStreamCommand lastCommand;
    GUID lastSecond = GUID_NULL;

    TResult* QueryEvent(const GUID&, const TEventQuery&) override { return Answer("QueryEvent"); }
    TResult* QueryMotion(const GUID&, const TMotionQuery&) override { return Answer("QueryMotion"); }
    TResult* QuerySequence(const GUID&, const TSequenceQuery&) override { return Answer("QuerySequence"); }
    TResult* ExportSequence(const GUID&, uint32_t, const TVideoSequence&, bool, bool, const TConnectionInfo&) override {
        return Answer("ExportSequence");
    }
    TResult* OpenSequence(const GUID&, uint32_t, const TVideoSequence&, bool, const TConnectionInfo&) override {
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
    TResult* OpenSequenceResult(const GUID&, const GUID&, uint32_t, const TResultBase*, const TConnectionInfo&) override {
        return Answer("OpenSequenceResult");
    }
    TResult* QuerySequenceResult(const GUID&, const GUID&, const TVideoSequenceList*, uint32_t) override {
        return Answer("QuerySequenceResult");
    }
    TResult* SequenceCompleted(const GUID&, const GUID&, uint32_t, const TResultBase*) override {
        return Answer("SequenceCompleted");
    }
    TResult* ExportSequenceResult(const GUID&, const GUID&, uint32_t, const TResultBase*, const TConnectionInfo&) override {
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
    // Runs inside GetEntity, between "GetEntity begins" and "GetEntity ends" (a long call, a callback...).
    std::function<void()> duringGetEntity;

    TTransport AsTransport() { return {std::unique_ptr<TDirectoryProxy>(this), &archiver, &player}; }

    TResult* Connect(const GUID&, const WCHAR*) override { return Answer("Connect"); }
    bool IsConnected() override { return connected; }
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
