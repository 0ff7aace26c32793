// Takes arbitrary bytes as a TCP stream carrying framed messages and reads it the two ways the stack does:
// with the frame reader of the asynchronous framing, in receives whose sizes the input also chooses, and with
// the synchronous framing over a channel that hands the bytes out in the same pieces. Both must find the same
// messages, never allocate beyond the frame maximum, and never read past the bytes given.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "net/framing/mo_frame_reader.h"
#include "net/framing/sync_mo_channel.h"

namespace {

constexpr DWORD kMaximum = 1 << 16;  // small, so that the fuzzer meets it

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

// Receive sizes: the input's first bytes, each 1 to 16.
struct Pieces {
    std::vector<size_t> sizes;
    size_t next = 0;
    size_t Next() { return sizes.empty() ? 4096 : sizes[next++ % sizes.size()]; }
};

// A channel that hands out the stream in the fuzzer's pieces, then reports the peer's close.
class StreamChannel final : public TChannel {
public:
    StreamChannel(const uint8_t* data, size_t size, Pieces pieces)
        : m_data(data), m_size(size), m_pieces(pieces) {}
    BOOL Open(DWORD, DWORD, DWORD, DWORD, BYTE) override { return TRUE; }
    BOOL Close() override {
        m_open = false;
        return TRUE;
    }
    BOOL IsOpen() override { return m_open; }
    BOOL Receive(BYTE* buffer, DWORD length, DWORD* received) override {
        const size_t n = std::min({size_t{length}, m_pieces.Next(), m_size - m_at});
        if (n > 0) std::memcpy(buffer, m_data + m_at, n);
        m_at += n;
        *received = static_cast<DWORD>(n);
        if (n == 0 && length > 0) m_open = false;  // as a stream channel does on the peer's close
        return TRUE;
    }
    BOOL Send(const BYTE*, DWORD, DWORD* sent) override {
        *sent = 0;
        return FALSE;
    }
    BOOL SetReceiveTimeout(DWORD) override { return TRUE; }
    BOOL SetReceiveBufferSize(DWORD) override { return TRUE; }
    BOOL SetSendTimeout(DWORD) override { return TRUE; }
    BOOL SetSendBufferSize(DWORD) override { return TRUE; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
    Pieces m_pieces;
    bool m_open = true;
};

std::vector<std::string> ReadAsynchronously(const uint8_t* data, size_t size, Pieces pieces) {
    std::vector<std::string> messages;
    TMOFrameReader reader(TMOFrameReader::Growth::HalfAgain, kMaximum);
    size_t at = 0;
    while (at < size) {
        Check(reader.NextLength() >= 1);
        const size_t n = std::min({pieces.Next(), size_t{reader.NextLength()}, size - at});
        std::memcpy(reader.NextBuffer(), data + at, n);
        at += n;
        const TMOFrameReader::Event event = reader.Consume(static_cast<DWORD>(n));
        Check(reader.Capacity() <= kMaximum);
        if (event == TMOFrameReader::Event::TooLong) {
            Check(reader.AnnouncedLength() > kMaximum);
            messages.push_back("<too long>");
            break;
        }
        if (event == TMOFrameReader::Event::Message) {
            Check(reader.MessageLength() <= reader.Capacity() || reader.MessageLength() == 0);
            messages.emplace_back(reinterpret_cast<const char*>(reader.Message()), reader.MessageLength());
        }
    }
    return messages;
}

// As the synchronous transport's reader does it: header by header, each payload read whole.
std::vector<std::string> ReadSynchronously(const uint8_t* data, size_t size, Pieces pieces) {
    std::vector<std::string> messages;
    StreamChannel inner(data, size, pieces);
    SyncMOChannel framing;
    (void)framing.Attach(&inner, 0);
    std::vector<BYTE> payload;
    for (;;) {
        const SyncMOChannel::HeaderRead header = framing.ReadHeader();
        if (header == SyncMOChannel::HeaderRead::Failed) break;
        if (header == SyncMOChannel::HeaderRead::Invalid) continue;
        const DWORD length = framing.Header().GetLength();
        if (length > kMaximum) {
            messages.push_back("<too long>");
            break;
        }
        payload.resize(length);
        DWORD got = 0;
        if (!framing.ReadExactly(payload.data(), length, &got)) {
            Check(got < length);
            break;
        }
        messages.emplace_back(payload.begin(), payload.end());
    }
    return messages;
}

// Through the channel's own Receive, into a buffer smaller than some frames.
void ReceiveThroughTheChannel(const uint8_t* data, size_t size, Pieces pieces) {
    StreamChannel inner(data, size, pieces);
    SyncMOChannel framing;
    (void)framing.Attach(&inner, 0);
    BYTE buffer[64];
    DWORD received = 0;
    for (int calls = 0; calls < 100000 && framing.IsOpen(); ++calls) {
        const BOOL result = framing.Receive(buffer, sizeof(buffer), &received);
        Check(received <= sizeof(buffer));
        Check(result || received == 0);
        if (!result) break;  // a failure, or a frame waiting for a larger buffer
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 20)) return 0;
    Pieces pieces;
    const size_t count = data[0] % 8;
    for (size_t i = 1; i <= count && i < size; ++i) pieces.sizes.push_back(data[i] % 16 + 1);
    const size_t skip = std::min(size, count + 1);
    data += skip;
    size -= skip;
    Check(ReadAsynchronously(data, size, pieces) == ReadSynchronously(data, size, pieces));
    ReceiveThroughTheChannel(data, size, pieces);
    return 0;
}
