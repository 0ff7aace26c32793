// Plays a client of the directory stand-in with arbitrary bytes: the stream it sends, cut into receives of
// the sizes the first byte picks, is read as a session reads it. The hello must take the 28-byte headers
// whole and never a byte past them, answer only a connection request and end on anything else; whatever
// follows the identification is read by the framing's reader through the frame watch, and the watch must
// see a frame pending exactly when the reader is inside one, and each frame end where the reader delivers
// a message. Byte 1 bit 0 refuses the request.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "appconn/inet/inet_connection_header.h"
#include "net/channels/scripted_channel.h"
#include "net/framing/mo_frame_reader.h"
#include "tools/directory/directory_hello.h"
#include "tools/directory/frame_progress.h"
#include "tools/directory/frame_watch_channel.h"

namespace {

// A small maximum, so that frames too long for it come up often and no input allocates much.
constexpr DWORD kMaxFrame = 1 << 16;

void Check(bool condition) {
    if (!condition) std::abort();
}

DWORD ChunkLength(uint8_t pattern, size_t i) {
    return 1 + ((pattern >> (2 * (i % 4))) & 3) * 7;
}

DWORD Code(const uint8_t* header) {
    return header[0] | header[1] << 8 | header[2] << 16 | static_cast<DWORD>(header[3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 1 << 16) return 0;
    const uint8_t pattern = data[0];
    const bool refuse = (data[1] & 1) != 0;
    const uint8_t* stream = data + 2;
    const size_t length = size - 2;

    TDirectoryHello hello;
    size_t at = 0;
    size_t chunk = 0;
    bool identified = false;
    while (hello.IsReading() && at < length) {
        const DWORD room = hello.NextLength();
        Check(room >= 1 && room <= TINetConnectionHeader::kSize);
        const DWORD count =
            static_cast<DWORD>(std::min<size_t>({ChunkLength(pattern, chunk++), room, length - at}));
        std::memcpy(hello.NextBuffer(), stream + at, count);
        at += count;
        const TDirectoryHello::Event event = hello.Consume(count);
        if (event == TDirectoryHello::Event::kNeedMore) continue;
        // Every other event ends a header, which is never read past.
        Check(at == TINetConnectionHeader::kSize || at == 2 * TINetConnectionHeader::kSize);
        const uint8_t* header = stream + at - TINetConnectionHeader::kSize;
        switch (event) {
            case TDirectoryHello::Event::kRequest:
                Check(at == TINetConnectionHeader::kSize &&
                      Code(header) == TINetConnectionHeader::kConnectionRequest);
                if (refuse) return 0;
                hello.Accepted();
                break;
            case TDirectoryHello::Event::kNotARequest:
                Check(at == TINetConnectionHeader::kSize &&
                      Code(header) != TINetConnectionHeader::kConnectionRequest);
                Check(!hello.IsReading());
                return 0;
            case TDirectoryHello::Event::kIdentified:
                Check(at == 2 * TINetConnectionHeader::kSize &&
                      Code(header) == TINetConnectionHeader::kIdentification);
                Check(std::memcmp(hello.Identification().GetData(), header, TINetConnectionHeader::kSize) ==
                      0);
                identified = true;
                break;
            case TDirectoryHello::Event::kNotAnIdentification:
                Check(at == 2 * TINetConnectionHeader::kSize &&
                      Code(header) != TINetConnectionHeader::kIdentification);
                return 0;
            case TDirectoryHello::Event::kNeedMore:
                break;
        }
    }
    Check(identified == !hello.IsReading());
    if (!identified) return 0;

    // The calls: the framing's reader receives through the watch, which follows the same bytes.
    net_testing::ScriptedChannel script;
    while (at < length) {
        const size_t count = std::min<size_t>(ChunkLength(pattern, chunk++) * 13, length - at);
        script.chunks.emplace_back(reinterpret_cast<const char*>(stream + at), count);
        at += count;
    }
    TFrameWatchChannel watch(script, kMaxFrame);
    TFrameProgress progress(kMaxFrame);
    TMOFrameReader reader(TMOFrameReader::Growth::Exact, kMaxFrame);
    const BYTE* const between = reader.NextBuffer();  // the header's first byte: nothing of a frame held
    Check(watch.IncompleteSince() == TFrameWatchChannel::kBetweenFrames);
    for (;;) {
        BYTE* buffer = reader.NextBuffer();
        DWORD got = 0;
        if (!watch.Receive(buffer, reader.NextLength(), &got) || got == 0) break;
        const DWORD frames = progress.Consume(buffer, got);  // first: the reader's hunt moves the bytes
        const TMOFrameReader::Event event = reader.Consume(got);
        if (event == TMOFrameReader::Event::TooLong) {
            Check(progress.IsTooLong());
            break;
        }
        Check(!progress.IsTooLong());
        Check(frames == (event == TMOFrameReader::Event::Message ? 1u : 0u));
        const bool inFrame = reader.NextBuffer() != between;
        Check(progress.IsBetweenFrames() == !inFrame);
        Check((watch.IncompleteSince() == TFrameWatchChannel::kBetweenFrames) == !inFrame);
    }
    return 0;
}
