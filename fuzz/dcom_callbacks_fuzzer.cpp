// Calls the application's DCOM callback object the way a directory does, with arbitrary bytes as blob
// arguments: byte 0 chooses one of the 25 methods, byte 1 where the bytes split between a method's two
// blobs (methods with one take them all) and whether each blob's length word is set to its size (so the
// payload readers are reached); the rest are the blobs. Every method must answer one of the values its
// interface allows, and whatever reaches the application's sinks must write back as an object.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

#include "appconn/dcom/dcom_application_stub.h"
#include "appconn/records/appconn_classes.h"
#include "fuzz/writing_sinks.h"
#include "platform/com/ref.h"

namespace {

using Stub = TDCOMApplicationStub;
using fuzz_support::Check;

// Owns a copy of one argument's bytes and hands them out as the pointer and DWORD size that the
// stub methods take.
struct Blob {
    std::vector<BYTE> bytes;
    const BYTE* data() const { return bytes.data(); }
    DWORD size() const { return static_cast<DWORD>(bytes.size()); }
};

// Copies the bytes. When fixLength is set and there are at least four bytes, the first four are
// overwritten with the size in little-endian order (260 bytes give 04 01 00 00). Shorter blobs are
// left as they are.
Blob MakeBlob(const uint8_t* data, size_t size, bool fixLength) {
    Blob blob{std::vector<BYTE>(data, data + size)};
    if (fixLength && size >= 4)
        for (int i = 0; i < 4; ++i) blob.bytes[i] = static_cast<BYTE>(size >> (8 * i));
    return blob;
}

// The group of return values that a method is allowed to answer, checked by Allowed.
enum Answers { kConfigLike, kEventLike, kArchiverLike, kPlayerLike };

bool Allowed(Answers kind, HRESULT answer) {
    switch (kind) {
        case kConfigLike:
            return answer == Stub::kAnswerTrue || answer == Stub::kAnswerFalse ||
                   answer == Stub::kAnswerUnreadable;
        case kEventLike:
            return answer == Stub::kAnswerTrue || answer == Stub::kAnswerFalse;
        case kArchiverLike:
            return answer == Stub::kArchiverHandled || answer == Stub::kArchiverNotHandled;
        case kPlayerLike:
            return answer == Stub::kPlayerAnswer;
    }
    // A value outside the enumeration allows no answer, so the check fails.
    return false;
}

// One table entry for each stub method: the group of its answers, a call that passes in the blobs
// it uses, and how many blobs it takes.
struct Method {
    Answers answers;
    std::function<HRESULT(Stub&, const Blob&, const Blob&)> call;
    // Only the four Open and Export sequence calls set 2; all others take a single blob.
    int blobs = 1;
};

// A fixed GUID passed wherever a method takes one, so only the blobs vary between inputs.
const GUID kGuid = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};

const std::vector<Method>& Methods() {
    // The order fixes which value of byte 0 picks which method: 0 picks SendStatus, 24 picks
    // ExportSequenceCompleted, and 25 wraps back to SendStatus. The table is built once on first
    // use.
    static const std::vector<Method> methods = {
        {kConfigLike, [](Stub& s, const Blob& a, const Blob&) { return s.SendStatus(a.data(), a.size()); }},
        {kEventLike, [](Stub& s, const Blob& a, const Blob&) { return s.SendCommand(a.data(), a.size()); }},
        {kConfigLike,
         [](Stub& s, const Blob& a, const Blob&) { return s.SetEntityConfig(a.data(), a.size()); }},
        {kEventLike,
         [](Stub& s, const Blob& a, const Blob&) { return s.StartDevice(kGuid, a.data(), a.size()); }},
        {kEventLike, [](Stub& s, const Blob&, const Blob&) { return s.StopDevice(kGuid); }},
        {kConfigLike, [](Stub& s, const Blob& a, const Blob&) { return s.DoAction(a.data(), a.size()); }},
        {kConfigLike,
         [](Stub& s, const Blob& a, const Blob&) { return s.UpdateEntitiesConfig(a.data(), a.size()); }},
        {kConfigLike,
         [](Stub& s, const Blob& a, const Blob&) { return s.InvalidateConfig(kGuid, a.data(), a.size()); }},
        {kConfigLike, [](Stub& s, const Blob& a, const Blob&) { return s.AddEntity(a.data(), a.size()); }},
        {kConfigLike, [](Stub& s, const Blob& a, const Blob&) { return s.RemoveEntity(a.data(), a.size()); }},
        {kEventLike, [](Stub& s, const Blob& a, const Blob&) { return s.OnRcvEvent(a.data(), a.size()); }},
        {kArchiverLike, [](Stub& s, const Blob&, const Blob&) { return s.NotifyGuid(kGuid); }},
        {kArchiverLike,
         [](Stub& s, const Blob& a, const Blob&) { return s.QueryEvent(kGuid, a.data(), a.size()); }},
        {kArchiverLike,
         [](Stub& s, const Blob& a, const Blob&) { return s.QueryMotion(kGuid, a.data(), a.size()); }},
        {kArchiverLike,
         [](Stub& s, const Blob& a, const Blob&) { return s.QuerySequence(kGuid, a.data(), a.size()); }},
        {kArchiverLike,
         [](Stub& s, const Blob& a, const Blob& b) {
             // The non-blob numbers are fixed values; only a and b come from the input.
             return s.OpenSequence(kGuid, 1, a.data(), a.size(), 7, b.data(), b.size());
         },
         2},
        {kArchiverLike, [](Stub& s, const Blob& a,
                           const Blob&) { return s.StreamCommand(kGuid, kGuid, a.data(), a.size()); }},
        {kArchiverLike,
         [](Stub& s, const Blob& a, const Blob& b) {
             return s.ExportSequence(kGuid, 1, a.data(), a.size(), 7, 9, b.data(), b.size());
         },
         2},
        {kArchiverLike,
         [](Stub& s, const Blob& a, const Blob&) { return s.QueryMotion2(kGuid, a.data(), a.size()); }},
        {kPlayerLike, [](Stub& s, const Blob& a,
                         const Blob&) { return s.QueryEventResult(kGuid, kGuid, a.data(), a.size(), 1); }},
        {kPlayerLike, [](Stub& s, const Blob& a,
                         const Blob&) { return s.QuerySequenceResult(kGuid, kGuid, a.data(), a.size(), 1); }},
        {kPlayerLike,
         [](Stub& s, const Blob& a, const Blob& b) {
             return s.OpenSequenceResult(kGuid, kGuid, 1, a.data(), a.size(), b.data(), b.size());
         },
         2},
        {kPlayerLike, [](Stub& s, const Blob& a,
                         const Blob&) { return s.SequenceCompleted(kGuid, kGuid, 1, a.data(), a.size()); }},
        {kPlayerLike,
         [](Stub& s, const Blob& a, const Blob& b) {
             return s.ExportSequenceResult(kGuid, kGuid, 1, a.data(), a.size(), b.data(), b.size());
         },
         2},
        {kPlayerLike,
         [](Stub& s, const Blob& a, const Blob&) {
             return s.ExportSequenceCompleted(kGuid, kGuid, 1, a.data(), a.size());
         }},
    };
    return methods;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The sinks and the class registration last across inputs, and the registration runs only on
    // the first call.
    static fuzz_support::WritingSinks sinks;
    static const bool ready = [] {
        RegisterApplicationConnectionClasses();
        return true;
    }();
    (void)ready;
    // An input shorter than two bytes has no selector bytes, so it is skipped.
    if (size < 2) return 0;
    // data[0] modulo the table size picks the method: 30 % 25 is 5, which picks the sixth entry,
    // DoAction.
    const Method& method = Methods()[data[0] % Methods().size()];
    const size_t rest = size - 2;
    // Two-blob methods split the rest in proportion to the low six bits: with rest 100 and bits
    // 0x15 (21), the first blob gets 21*100/63 = 33 bytes, and bits 0x3F give it everything.
    // One-blob methods put all the rest in the first blob and leave the second empty.
    const size_t split = method.blobs == 2 ? (data[1] & 0x3F) * rest / 0x3F : rest;
    // Bits 6 and 7 choose whether each blob's length word is rewritten by MakeBlob.
    const bool fixFirst = data[1] & 0x40, fixSecond = data[1] & 0x80;
    const Blob first = MakeBlob(data + 2, split, fixFirst);
    const Blob second = MakeBlob(data + 2 + split, rest - split, fixSecond);

    com::Ref<Stub> stub;
    stub.Attach(Stub::Create());
    // The same writing sink fills all six slots, and setting them must succeed before any method
    // is called.
    Check(stub->SetSinks({&sinks, &sinks, &sinks, &sinks, &sinks, &sinks}));
    // An answer outside the method's group fails the input through Check.
    Check(Allowed(method.answers, method.call(*stub, first, second)));
    return 0;
}
