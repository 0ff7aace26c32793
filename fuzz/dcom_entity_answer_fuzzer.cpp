// Hands the DCOM transport's GetEntity arbitrary bytes as the directory's answer: byte 0 chooses the class
// of the caller's entity (a class id of 2 to 36; the base entity where no class is registered), byte 1
// whether the blob's length word is set to its size (so the entity reader is reached); the rest is the
// blob. The answer must always be freed, the connection kept and the result a success; an entity that
// comes back must still write as one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "appconn/dcom/dcom_callback_proxies.h"
#include "appconn/dcom/dcom_directory_proxy.h"
#include "appconn/records/appconn_classes.h"
#include "core/entity_factory.h"
#include "core/memory_stream.h"
#include "platform/com/apartment.h"
#include "platform/com/task_memory.h"
#include "platform/icmp/icmp_test_seams.h"
#include "tests/dcom/dcom_directory_fake_testing.h"

namespace {

constexpr GUID kApplication = {0x11111111, 0x2222, 0x3333, {4, 4, 5, 5, 5, 5, 5, 5}};
constexpr GUID kEntity = {0xA1B2C3D4, 0xE5F6, 0x0718, {0x29, 0x3A, 0x4B, 0x5C, 0x6D, 0x7E, 0x8F, 0x90}};

void Check(bool condition) {
    if (!condition) std::abort();
}

struct Connection {
    dcom_directory_testing::TDcomDirectoryFake directory;
    TDCOMDirectoryProxy transport;

    Connection() {
        RegisterApplicationConnectionClasses();
        RegisterDcomCallbackProxies();
        Check(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED) == S_OK);
        icmp::testing::SetReachability(icmp::testing::Reachability::kReachable);
        Check(directory.Register(u"127.0.0.1") == S_OK);
        Check(transport.Connect(kApplication, u"127.0.0.1")->GetCode() == 0);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Connection* connection = new Connection;  // lives for the process: the fuzzer never returns
    if (size < 2) return 0;
    const uint32_t classId = 2 + data[0] % 35;
    const bool fixLength = data[1] & 1;
    std::vector<BYTE> blob(data + 2, data + size);
    if (fixLength && blob.size() >= 4)
        for (int i = 0; i < 4; ++i) blob[i] = static_cast<BYTE>(blob.size() >> (8 * i));

    std::unique_ptr<TEntity> out = TEntityFactory::CreateEntity(classId, kEntity);
    if (!out) out = std::make_unique<TEntity>(kEntity);
    connection->directory.ClearCalls();
    connection->directory.SetEntityAnswer(
        dcom_directory_testing::TDcomDirectoryFake::TEntityAnswer{blob, static_cast<DWORD>(blob.size())});

    const long blocks = com::testing::LiveTaskMemoryBlocks();
    const TResult* result = connection->transport.GetEntity(kApplication, kEntity, *out);
    Check(com::testing::LiveTaskMemoryBlocks() == blocks);
    Check(result->IsSuccess());
    Check(connection->transport.IsConnected());
    TMemoryStream written(64);
    TEntityFactory::WriteEntity(*out, written, 1);
    return 0;
}
