// Helpers for the tests of the framing, the transports, the TCP service and the RPC layer: framed bytes, a
// stream channel connected to a plain peer socket or to another stream channel over loopback, the system
// families the stream transports are chosen by, and recorders of what a transport or a service reports.
// Everything stays on 127.0.0.1.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Os/trace_capture.h"
#include "net/channels/channel_builder.h"
#include "net/channels/net_test_support.h"
#include "net/channels/stream_channel.h"
#include "net/framing/mo_header.h"
#include "net/tcp/service_user.h"
#include "net/wdp/wdp_transport.h"
#include "platform/kernel/os_version.h"

namespace net_testing {

using Bytes = std::vector<BYTE>;

inline Bytes BytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}
inline std::string TextOf(const BYTE* data, DWORD size) {
    return data ? std::string(reinterpret_cast<const char*>(data), size) : std::string();
}

// The captured traces that begin with the prefix, joined. Threads of the stack (the connect thread, port
// workers) may trace their starts and ends meanwhile: the traces are read under the trace lock they are
// written under.
inline std::u16string TracesStartingWith(const std::u16string& prefix) {
    Debug_LockTrace();
    const struct Unlock {
        ~Unlock() { Debug_UnlockTrace(); }
    } unlock;
    std::u16string joined;
    for (const std::u16string& trace : TraceCapture::Traces()) {
        if (trace.starts_with(prefix)) joined += trace;
    }
    return joined;
}

// The frame of a payload as it goes on the wire.
inline std::string Framed(const std::string& payload) {
    const TMOHeader header = TMOHeader::For(static_cast<DWORD>(payload.size()));
    return std::string(header.bytes.begin(), header.bytes.end()) + payload;
}

// The system families that choose the stream transport: asynchronous framing on NT 5.x, a reader thread over
// synchronous framing on NT 6.x (overlapped sockets) and outside NT (blocking sockets).
struct Family {
    const char* name;
    DWORD platform;
    DWORD major;
    bool asynchronous;
};
inline constexpr Family kFamilies[] = {
    {"NT 5.1, asynchronous framing", VER_PLATFORM_WIN32_NT, 5, true},
    {"NT 6.0, reader thread", VER_PLATFORM_WIN32_NT, 6, false},
    {"9x, reader thread over blocking sockets", VER_PLATFORM_WIN32_WINDOWS, 4, false}};

// The test name of a family, for INSTANTIATE_TEST_SUITE_P.
inline std::string FamilyName(const ::testing::TestParamInfo<Family>& info) {
    return std::string(info.param.asynchronous ? "Async" : "Sync") + std::to_string(info.index);
}

// A connected stream channel (the connect-at-open variant, async flag set) and the peer socket it reached.
struct ChannelAndPeer {
    std::unique_ptr<TChannel> channel;
    SOCKET peer = INVALID_SOCKET;

    ChannelAndPeer() {
        WORD port = 0;
        SOCKET listener = winsock::testing::ListenOnLoopback(port);
        channel = TChannelBuilder::CreateChannel(2, TChannelBuilder::kTcpKind, nullptr, 1);
        EXPECT_TRUE(channel && channel->Open(0, winsock::testing::kLoopback, 0, port, 0));
        peer = winsock::accept(listener, nullptr, nullptr);
        winsock::closesocket(listener);
    }
    ~ChannelAndPeer() { winsock::closesocket(peer); }
    ChannelAndPeer(const ChannelAndPeer&) = delete;
    ChannelAndPeer& operator=(const ChannelAndPeer&) = delete;
};

// Two stream channels connected to each other: a client (connect at open) and a server (variant 3, given the
// accepted socket).
struct ChannelPair {
    std::unique_ptr<TChannel> client;
    std::unique_ptr<TChannel> server;

    ChannelPair() {
        WORD port = 0;
        SOCKET listener = winsock::testing::ListenOnLoopback(port);
        client = TChannelBuilder::CreateChannel(2, TChannelBuilder::kTcpKind, nullptr, 1);
        EXPECT_TRUE(client && client->Open(0, winsock::testing::kLoopback, 0, port, 0));
        server = TChannelBuilder::CreateChannel(3, TChannelBuilder::kTcpKind, nullptr, 1);
        EXPECT_TRUE(
            static_cast<TStreamChannel&>(*server).Attach(winsock::accept(listener, nullptr, nullptr)));
        winsock::closesocket(listener);
    }
};

// Polls (every millisecond, 10 s at most) until the predicate holds, for states nobody signals.
template <class Predicate>
bool Eventually(Predicate predicate) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Waits (10 s at most) until the predicate holds; it runs under the recorder's lock, so it reads the
// recorded fields directly.
class Recorder {
public:
    template <class Predicate>
    bool WaitUntil(Predicate predicate) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return predicate(); });
    }

protected:
    template <class Change>
    void Record(Change change) {
        std::lock_guard<std::mutex> lock(m_mutex);
        change();
        m_changed.notify_all();
    }
    std::mutex m_mutex;

private:
    std::condition_variable m_changed;
};

// Records what a transport reports.
class RecordingTransportReceiver : public TWDPReceiver, public Recorder {
public:
    struct Message {
        std::string data;
        DWORD address;
        DWORD port;
    };

    void OnMessage(const BYTE* data, DWORD length, DWORD address, DWORD port) override {
        Record([&] { m_messages.push_back({TextOf(data, length), address, port}); });
    }
    void OnTransportClosed(DWORD code) override {
        Record([&] { m_closed.push_back(code); });
    }
    void OnTransportAbort(DWORD code) override {
        Record([&] { m_aborts.push_back(code); });
    }

    bool WaitForMessages(size_t count) {
        return WaitUntil([&] { return m_messages.size() >= count; });
    }
    bool WaitForClosed() {
        return WaitUntil([&] { return !m_closed.empty(); });
    }
    bool WaitForAborts() {
        return WaitUntil([&] { return !m_aborts.empty(); });
    }
    std::vector<Message> Messages() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages;
    }
    std::vector<DWORD> Closed() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_closed;
    }
    std::vector<DWORD> Aborts() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_aborts;
    }

private:
    std::vector<Message> m_messages;
    std::vector<DWORD> m_closed;
    std::vector<DWORD> m_aborts;
};

// Records what a transaction service raises.
class RecordingServiceUser : public TServiceUser, public Recorder {
public:
    struct Indication {
        std::string kind;
        TTransactionKey key;
        DWORD invokeClass;
        BYTE userAck;
        std::string data;
    };

    TWTPMonitor* GetMonitor() override { return nullptr; }
    void OnInvokeInd(const TTransactionKey& key, DWORD invokeClass, DWORD, DWORD, BYTE userAck,
                     const BYTE* data, DWORD size) override {
        Add({"invoke", key, invokeClass, userAck, TextOf(data, size)});
    }
    void OnInvokeConfirm(const TTransactionKey& key, const BYTE* data, DWORD size) override {
        Add({"invoke confirm", key, 0, 0, TextOf(data, size)});
    }
    void OnResultInd(const TTransactionKey& key, const BYTE* data, DWORD size) override {
        Add({"result", key, 0, 0, TextOf(data, size)});
    }
    void OnResultConfirm(const TTransactionKey& key, const BYTE* data, DWORD size) override {
        Add({"result confirm", key, 0, 0, TextOf(data, size)});
    }
    void OnAbortInd(const TTransactionKey& key, DWORD, DWORD) override { Add({"abort", key, 0, 0, ""}); }
    void OnCompleteInd(const TTransactionKey& key) override { Add({"complete", key, 0, 0, ""}); }
    void OnReleaseInd(const TTransactionKey& key) override { Add({"release", key, 0, 0, ""}); }
    void OnServiceClosed(DWORD code) override { Add({"closed " + std::to_string(code), {}, 0, 0, ""}); }
    void OnServiceAbort(DWORD code) override { Add({"aborted " + std::to_string(code), {}, 0, 0, ""}); }

    bool WaitFor(size_t count) {
        return WaitUntil([&] { return m_indications.size() >= count; });
    }
    std::vector<Indication> Indications() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_indications;
    }

private:
    void Add(Indication indication) {
        Record([&] { m_indications.push_back(std::move(indication)); });
    }
    std::vector<Indication> m_indications;
};

}  // namespace net_testing
