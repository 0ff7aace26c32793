// Hands the directory stand-in the method calls an application makes, with arbitrary bytes as the argument
// block: byte 0 picks one of the directory's, archiver's or player's method IDs (or, past them, takes bytes
// 3-4 as any ID), byte 1 whether the block's length word is set to its size (so the readers reach the
// arguments), byte 2 whether the call is synchronous (bit 0) and how GetEntity answers (bits 1-2); the rest
// is the block. No read may pass the bytes received; only GetEntity gives an answer of its own, and a
// normal one is a whole entity.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "appconn/inet/inet_method_ids.h"
#include "appconn/records/appconn_classes.h"
#include "core/entity_factory.h"
#include "core/memory_stream.h"
#include "entities/entity_classes.h"
#include "net/rpc/method_call.h"
#include "tools/directory/directory_seed.h"
#include "tools/directory/inet_directory_methods.h"
#include "tools/directory/inet_directory_server.h"
#include "tools/directory/inet_directory_session.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

// 0x103-0x113 of the directory, 0x200-0x206 of the archiver, 0x300-0x305 of the player, then any.
WORD PickMethod(uint8_t pick, WORD any) {
    if (pick < 17) return static_cast<WORD>(0x103 + pick);
    pick -= 17;
    if (pick < 7) return static_cast<WORD>(0x200 + pick);
    pick -= 7;
    if (pick < 6) return static_cast<WORD>(0x300 + pick);
    return any;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        RegisterApplicationConnectionClasses();
        RegisterEntityClasses();
        return true;
    }();
    (void)ready;  // the factories are filled once
    if (size < 5 || size > 1 << 16) return 0;
    const WORD method = PickMethod(data[0], static_cast<WORD>(data[3] | data[4] << 8));
    std::vector<BYTE> block(data + 5, data + size);
    if ((data[1] & 1) != 0 && block.size() >= 4) {
        const auto length = static_cast<uint32_t>(block.size());
        for (size_t i = 0; i < 4; ++i) block[i] = static_cast<BYTE>(length >> (8 * i));
    }
    const bool synchronous = (data[2] & 1) != 0;
    const auto answer = static_cast<TGetEntityAnswer>((data[2] >> 1) & 3);

    TDirectoryLog log;
    TDirectoryEntitySet entities;
    SeedEntities(entities, 2);
    TINetDirectoryServer server(entities, log, TINetDirectoryOptions{});
    server.SetGetEntityAnswer(answer);
    TINetDirectorySession session(server, 1, nullptr);
    const TMethodCall call(method, block.data(), static_cast<DWORD>(block.size()));
    TDirectoryCall served{server, session, call, synchronous, std::vector<BYTE>()};
    ServeDirectoryMethod(served);

    if (method != inet_method::kGetEntity) {
        Check(served.answer.has_value() && served.answer->empty());
        return 0;
    }
    if (answer == TGetEntityAnswer::kNormal && served.answer && !served.answer->empty()) {
        TMemoryStream image(served.answer->data(), static_cast<DWORD>(served.answer->size()));
        Check(TEntityFactory::ReadEntity(image) != nullptr);
    }
    return 0;
}
