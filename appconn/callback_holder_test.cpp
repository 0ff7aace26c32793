// TCallbackHolder: the callback object it marshals for the directory, reached from another apartment the
// way a directory's DCOM calls reach it: the calls run on the connecting thread and go through the
// synchronizer to the application's sinks there.
#include "appconn/callback_holder.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "appconn/dcom/dcom_callback_proxies.h"
#include "appconn/fake_transport_testing.h"
#include "appconn/interfaces/recording_sinks_testing.h"
#include "appconn/records/appconn_classes.h"
#include "appconn/records/callback_blob.h"
#include "appconn/records/event_query.h"
#include "core/entity_list.h"
#include "core/object_factory.h"
#include "core/result_factory.h"
#include "core/streamable_test_support.h"
#include "platform/com/apartment_test_support.h"
#include "platform/com/ref.h"

using namespace streamable_test;
using apartment_test::PumpUntil;

namespace {

using Image = std::vector<BYTE>;

template <class Write>
Image ImageOf(Write write) {
    TMemoryStream bytes(512);
    write(bytes);
    return Image(bytes.GetData(), bytes.GetData() + bytes.GetSize());
}

// A thread in an apartment of its own that runs what the test hands it, one task at a time, while the
// test thread dispatches its messages (the calls into the test thread's apartment run meanwhile).
class OtherApartment {
public:
    OtherApartment()
        : m_thread([this] {
              EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
              for (;;) {
                  std::function<void()> task;
                  {
                      std::unique_lock hold(m_lock);
                      m_wake.wait(hold, [&] { return m_task || m_stop; });
                      if (!m_task) break;
                      task = std::move(m_task);
                  }
                  task();
                  std::lock_guard hold(m_lock);
                  m_task = nullptr;
                  m_done = true;
              }
              CoUninitialize();
          }) {}
    ~OtherApartment() {
        {
            std::lock_guard hold(m_lock);
            m_stop = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }

    void Run(std::function<void()> task) {
        {
            std::lock_guard hold(m_lock);
            m_task = std::move(task);
            m_done = false;
        }
        m_wake.notify_one();
        EXPECT_TRUE(PumpUntil([&] {
            std::lock_guard hold(m_lock);
            return m_done;
        }));
    }

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::function<void()> m_task;
    bool m_done = false;
    bool m_stop = false;
    std::thread m_thread;
};

// A holder whose DCOM mode has a transport to connect to: the real one once it exists, a fake until then.
class DcomHolder : public TCallbackHolder {
public:
    explicit DcomHolder(Journal& transportJournal) : m_transportJournal(transportJournal) {}

protected:
    TTransport CreateTransport(uint32_t mode, TDCOMApplicationStub* comSink, uint32_t option) override {
        TTransport built = TConnectionCore::CreateTransport(mode, comSink, option);
        if (built.directory || (mode != kModeDcom && mode != kModeINet)) return built;
        return (new FakeDirectory(m_transportJournal, "transport"))->AsTransport();
    }

private:
    Journal& m_transportJournal;
};

class CallbackHolder : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        RegisterApplicationConnectionClasses();
        RegisterDcomCallbackProxies();
    }
    static void TearDownTestSuite() { UnregisterDcomCallbackProxies(); }

    // The holder's callback object lives in the test thread's apartment.
    void SetUp() override {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        holder = std::make_unique<DcomHolder>(transportJournal);
    }
    void TearDown() override {
        holder.reset();
        CoUninitialize();
    }

    Image MarshalledBytes() const {
        const TMarshaledInterface& marshaled = holder->GetMarshaledInterface();
        return Image(marshaled.GetData(), marshaled.GetData() + marshaled.GetSize());
    }

    // On the other apartment's thread: the callback object's interface I, through the marshalled bytes.
    template <class I>
    com::Ref<I> Reach(const Image& bytes) {
        com::Ref<IUnknown> object;
        com::Ref<I> wanted;
        EXPECT_EQ(
            TMarshaledInterface::Unmarshal(bytes.data(), static_cast<DWORD>(bytes.size()), object.Put()),
            S_OK);
        if (object) {
            EXPECT_EQ(object.Query(wanted), S_OK);
        }
        return wanted;
    }

    Journal transportJournal;
    RecordingSinks sinks;
    std::unique_ptr<DcomHolder> holder;
    const Image status = ImageOf([](TMemoryStream& s) {
        const TResult result(2, kGuidA);
        TResultFactory::WriteResult(&result, s);
    });
    const Image entities = ImageOf([](TMemoryStream& s) {
        TEntityList list;
        list.Add(TEntity(kGuidA));
        list.Add(TEntity(kGuidB));
        TObjectFactory::WriteObject(list, s, 0);
    });
    const Image event =
        ImageOf([](TMemoryStream& s) { WriteBareBlob(s, TEventActionRecord(8, kGuidA, 0, nullptr)); });
    const Image query = ImageOf([](TMemoryStream& s) {
        TEventQuery eventQuery;
        eventQuery.W5 = 9;
        WriteBareBlob(s, eventQuery);
    });
};

TEST_F(CallbackHolder, TheCallbackObjectIsMarshalledForTheDirectoryUntilTheHolderGoes) {
    ASSERT_NE(holder->GetCallbackObject(), nullptr);
    const Image bytes = MarshalledBytes();
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(holder->GetCallbackObject()->GetSinks().application, nullptr);

    OtherApartment directory;
    directory.Run([&] { EXPECT_TRUE(Reach<IDCOMAppCallback>(bytes)); });
    holder.reset();
    directory.Run([&] {
        com::Ref<IUnknown> object;
        EXPECT_EQ(
            TMarshaledInterface::Unmarshal(bytes.data(), static_cast<DWORD>(bytes.size()), object.Put()),
            RPC_E_DISCONNECTED);
    });
}

TEST_F(CallbackHolder, CallsFromAnotherApartmentRunThroughTheSynchronizerOnTheConnectingThread) {
    ASSERT_TRUE(holder->Connect(TConnectionCore::kModeDcom, sinks.All(), 0));
    TDCOMApplicationStub* stub = holder->GetCallbackObject();
    EXPECT_EQ(stub->GetSinks().config, static_cast<TConfigCallback*>(&holder->GetSynchronizer()));
    const Image bytes = MarshalledBytes();

    OtherApartment directory;
    directory.Run([&] {
        // Posted callbacks answer at once with "accepted"; the archiver's answer is the synchronizer's
        // immediate success.
        EXPECT_EQ(
            Reach<IDCOMAppCallback>(bytes)->SendStatus(status.data(), static_cast<DWORD>(status.size())), 0);
        EXPECT_EQ(Reach<IDCOMConfigCallback>(bytes)->UpdateEntitiesConfig(
                      entities.data(), static_cast<DWORD>(entities.size())),
                  0);
        EXPECT_EQ(Reach<IDCOMDeviceCallback>(bytes)->StopDevice(kGuidA), 0);
        EXPECT_EQ(
            Reach<IDCOMEventCallback>(bytes)->OnRcvEvent(event.data(), static_cast<DWORD>(event.size())), 0);
        EXPECT_EQ(
            Reach<IDCOMArchiver>(bytes)->QueryEvent(kGuidA, query.data(), static_cast<DWORD>(query.size())),
            1);
        EXPECT_EQ(Reach<IDCOMPlayer>(bytes)->SequenceCompleted(kGuidA, kGuidB, 13, status.data(),
                                                               static_cast<DWORD>(status.size())),
                  0);
    });
    const std::vector<std::string> expected = {"SendStatus 2", "UpdateEntitiesConfig 2",
                                               "StopDevice",   "OnRcvEvent 8",
                                               "QueryEvent 9", "SequenceCompleted 13"};
    EXPECT_TRUE(PumpUntil([&] { return sinks.journal.Entries().size() >= expected.size(); }));
    EXPECT_EQ(sinks.journal.Entries(), expected);
    for (DWORD thread : sinks.journal.Threads()) EXPECT_EQ(thread, TThread_GetCurrentId());

    // Disconnected, the object takes its branches without sink; the application hears nothing more.
    EXPECT_TRUE(holder->Disconnect());
    EXPECT_EQ(stub->GetSinks().config, nullptr);
    directory.Run([&] {
        EXPECT_EQ(
            Reach<IDCOMAppCallback>(bytes)->SendStatus(status.data(), static_cast<DWORD>(status.size())), 1);
        EXPECT_EQ(Reach<IDCOMConfigCallback>(bytes)->UpdateEntitiesConfig(
                      entities.data(), static_cast<DWORD>(entities.size())),
                  1);
        EXPECT_EQ(
            Reach<IDCOMEventCallback>(bytes)->OnRcvEvent(event.data(), static_cast<DWORD>(event.size())), 0);
        EXPECT_EQ(
            Reach<IDCOMArchiver>(bytes)->QueryEvent(kGuidA, query.data(), static_cast<DWORD>(query.size())),
            0);
    });
    EXPECT_EQ(sinks.journal.Entries().size(), expected.size());
}

// The network transport carries its own callbacks: the callback object stays without sinks.
TEST_F(CallbackHolder, OnlyADcomConnectionGivesTheCallbackObjectItsSinks) {
    ASSERT_TRUE(holder->Connect(TConnectionCore::kModeINet, sinks.All(), 0));
    EXPECT_EQ(holder->GetCallbackObject()->GetSinks().application, nullptr);
    EXPECT_TRUE(holder->Disconnect());
}

// The directory may hold the object past the holder: its calls must not reach the synchronizer, which
// is gone with the holder.
TEST_F(CallbackHolder, ADirectoryHoldingTheObjectPastTheHolderFindsNoSink) {
    ASSERT_TRUE(holder->Connect(TConnectionCore::kModeDcom, sinks.All(), 0));
    const Image bytes = MarshalledBytes();
    OtherApartment directory;
    com::Ref<IDCOMAppCallback> kept;
    directory.Run([&] { kept = Reach<IDCOMAppCallback>(bytes); });

    holder.reset();  // without Disconnect
    directory.Run([&] {
        EXPECT_EQ(kept->SendStatus(status.data(), static_cast<DWORD>(status.size())), 1);
        kept.Reset();
    });
    EXPECT_TRUE(sinks.journal.Entries().empty());
}

}  // namespace
