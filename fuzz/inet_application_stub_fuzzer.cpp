// Hands the network transport's application stub the calls a directory makes, with arbitrary bytes as
// the argument block: byte 0 picks one of the application method IDs (or, past them, takes bytes 2-3 as
// any ID), byte 1 whether the block's length word is set to its size (so the readers reach the
// arguments); the rest is the block. No read may pass the bytes received, and whatever reaches the
// application's sinks must write back as an object.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "appconn/inet/inet_application_stub.h"
#include "appconn/inet/inet_method_ids.h"
#include "appconn/records/appconn_classes.h"
#include "fuzz/writing_sinks.h"
#include "net/rpc/method_call.h"

namespace {

using namespace inet_method;

// Every ID the stub dispatches, the archiver's older ones included.
constexpr WORD kMethods[] = {
    kAppSendStatus,
    kAppSendCommand,
    kAppGetSupportedInterface,
    kAppDoAction,
    kAppInvalidateConfig,
    kAppUpdateEntitiesConfig,
    kAppAddEntity,
    kAppRemoveEntity,
    kAppSetEntityConfig,
    kAppStartDevice,
    kAppStopDevice,
    kAppQueryEvent,
    kAppQueryMotion,
    kAppQuerySequence,
    kAppOpenSequence,
    kAppStreamCommand,
    kAppExportSequence,
    kAppQueryEventResult,
    kAppQuerySequenceResult,
    kAppSequenceCompleted,
    kAppExportSequenceResult,
    kAppExportSequenceCompleted,
    kAppOpenSequenceResult,
    kAppOnRcvEvent,
    kQueryEvent,
    kQueryMotion,
    kQuerySequence,
    kExportSequence,
    kOpenSequence,
    kStreamCommand,
};
constexpr size_t kMethodCount = sizeof(kMethods) / sizeof(kMethods[0]);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz_support::WritingSinks sinks;
    static TINetApplicationStub stub({&sinks, &sinks, &sinks, &sinks, &sinks, &sinks});
    static const bool ready = [] {
        RegisterApplicationConnectionClasses();
        stub.SetDirectoryAddress(0x7F000001);
        return true;
    }();
    (void)ready;
    if (size < 4 || size > (1u << 16)) return 0;
    const size_t choice = data[0] % (kMethodCount + 1);
    const WORD methodId =
        choice < kMethodCount ? kMethods[choice] : static_cast<WORD>(data[2] | data[3] << 8);
    // The block at its exact size on the heap, so a read past it is seen.
    std::vector<BYTE> block(data + 2, data + size);
    if ((data[1] & 1) && block.size() >= 4) {
        for (size_t i = 0; i < 4; ++i) block[i] = static_cast<BYTE>(block.size() >> (8 * i));
    }
    const TMethodCall call(methodId, block.data(), static_cast<DWORD>(block.size()));
    stub.Dispatch(call);
    return 0;
}
