// Encoding and decoding typed elements: a record of the mix an entity field group streams (a count, a
// GUID, a name, a timestamp, a flag, a small byte buffer), repeated N times into one memory stream, and a
// result in its factory form. Decoding reads a received image, as a peer's message arrives.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "core/memory_stream.h"
#include "core/result.h"
#include "core/result_factory.h"
#include "core/string_ex.h"
#include "core/typed_stream.h"
#include "core/typed_value.h"
#include "core/typed_value_variable.h"

namespace {

// The fields hold fixed values, so every encoded record has the same contents.
struct Record {
    uint32_t count = 3;
    GUID guid = {0xA1B2C3D4, 0xE5F6, 0x0718, {0x29, 0x3A, 0x4B, 0x5C, 0x6D, 0x7E, 0x8F, 0x90}};
    TStringEx name{u"Camera entrance north"};
    int64_t ticks = 130330080000000000;
    bool running = true;
    BYTE mask[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
};

// Wraps each field in a typed value and writes the six values in a fixed order: count, GUID, name,
// ticks, flag, then the 16-byte mask.
void Write(TTypedStream& stream, Record& r) {
    TTypedValue count(r.count), guid(r.guid), ticks(r.ticks), running(r.running);
    TWideStringValue name(r.name);
    TByteBufferValue mask(r.mask, sizeof r.mask);
    stream.WriteValue(count)
        .WriteValue(guid)
        .WriteValue(name)
        .WriteValue(ticks)
        .WriteValue(running)
        .WriteValue(mask);
}

// Reads the six values back in the same order that Write wrote them, so a stream of N records
// decodes as N calls of this function.
void Read(TTypedStream& stream, Record& r) {
    TTypedValue count(r.count), guid(r.guid), ticks(r.ticks), running(r.running);
    TWideStringValue name(r.name);
    TByteBufferValue mask;
    stream.ReadValue(count).ReadValue(guid).ReadValue(name).ReadValue(ticks).ReadValue(running).ReadValue(
        mask);
}

void BM_EncodeRecords(benchmark::State& state) {
    Record record;
    uint32_t size = 0;
    // Each iteration starts from a new 512-byte stream, so growing the stream past that size is
    // part of the timed work.
    for (auto _ : state) {
        TMemoryStream bytes(512);
        TTypedStream stream(bytes);
        for (int64_t i = 0; i < state.range(0); ++i) Write(stream, record);
        benchmark::DoNotOptimize(bytes.GetData());
        // Keeps the size of the last full encoding; with Arg(64), that is the size of 64 records,
        // which is used for the byte count below.
        size = bytes.GetSize();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_EncodeRecords)->Arg(1)->Arg(64)->Arg(4096);

void BM_DecodeRecords(benchmark::State& state) {
    Record record;
    TMemoryStream sent(512);
    TTypedStream writer(sent);
    for (int64_t i = 0; i < state.range(0); ++i) Write(writer, record);
    // The image is encoded once, before timing starts, so only decoding is measured.
    for (auto _ : state) {
        // A new stream over the sent bytes on each iteration makes every pass read from the start
        // of the image.
        TMemoryStream received(sent.GetData(), sent.GetSize());
        TTypedStream stream(received);
        Record target;
        for (int64_t i = 0; i < state.range(0); ++i) Read(stream, target);
        benchmark::DoNotOptimize(target.ticks);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * sent.GetSize());
}
BENCHMARK(BM_DecodeRecords)->Arg(1)->Arg(64)->Arg(4096);

void BM_ResultRoundTrip(benchmark::State& state) {
    const TResult result(5, GUID{0x11111111, 0x2222, 0x3333, {4, 4, 5, 5, 5, 5, 5, 5}});
    for (auto _ : state) {
        TMemoryStream bytes(512);
        TResultFactory::WriteResult(&result, bytes);
        TMemoryStream received(bytes.GetData(), bytes.GetSize());
        TResultBase* back = TResultFactory::ReadResult(received);
        benchmark::DoNotOptimize(back);
        // Each result that is read back is released in the same iteration before the next one is
        // read.
        TResultFactory::ReleaseResult(back);
    }
}
BENCHMARK(BM_ResultRoundTrip);

}  // namespace
