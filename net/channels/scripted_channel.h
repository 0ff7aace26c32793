// A channel for tests and fuzzers that reads a script instead of a socket: each Receive hands out the next
// chunk (at most the length asked for; the rest of a chunk comes next time), and fails once the script is
// done (or with an empty chunk, which stands for a failed receive). Sends are kept. No socket, one thread.
#pragma once

#include <algorithm>
#include <deque>
#include <string>

#include "net/channels/channel.h"

namespace net_testing {

class ScriptedChannel final : public TChannel {
public:
    std::deque<std::string> chunks;
    std::string sent;
    bool open = true;

    BOOL Open(DWORD, DWORD, DWORD, DWORD, BYTE) override { return FALSE; }
    BOOL Close() override {
        open = false;
        return TRUE;
    }
    BOOL IsOpen() override { return open; }
    BOOL Receive(BYTE* buffer, DWORD length, DWORD* received) override {
        if (received) *received = 0;
        if (!open || chunks.empty() || chunks.front().empty()) return FALSE;
        std::string& chunk = chunks.front();
        const DWORD count = std::min<DWORD>(length, static_cast<DWORD>(chunk.size()));
        std::copy_n(chunk.data(), count, buffer);
        chunk.erase(0, count);
        if (chunk.empty()) chunks.pop_front();
        if (received) *received = count;
        return TRUE;
    }
    BOOL Send(const BYTE* buffer, DWORD length, DWORD* sent_) override {
        sent.append(reinterpret_cast<const char*>(buffer), length);
        if (sent_) *sent_ = length;
        return open;
    }
    BOOL SetReceiveTimeout(DWORD) override { return TRUE; }
    BOOL SetReceiveBufferSize(DWORD) override { return TRUE; }
    BOOL SetSendTimeout(DWORD) override { return TRUE; }
    BOOL SetSendBufferSize(DWORD) override { return TRUE; }
};

}  // namespace net_testing
