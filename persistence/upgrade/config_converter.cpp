/*
 * Builds, runs and frees the chain of schema upgrade steps. The chain is a singly linked list
 * owned through each converter's unique_ptr next. BuildConverterChain appends one step per
 * threshold the stored version lies below. Run walks the links calling Convert on each step, and
 * DeleteConverterChain frees the steps from the tail back.
 */
#include "persistence/upgrade/config_converter.h"

#include "persistence/upgrade/config_converter_steps.h"

TConfigConverter::~TConfigConverter() = default;

bool TConfigConverter::Run(TConfigStore* store, TConfigDatabase* provider) {
    bool result = true;
    for (TConfigConverter* c = this; c != nullptr; c = c->Next())
        result = c->Convert(store, provider) && result;
    return result;
}

void AppendConverter(TConfigConverter& head, std::unique_ptr<TConfigConverter> converter) {
    TConfigConverter* last = &head;
    while (last->next) last = last->next.get();
    last->next = std::move(converter);
}

namespace {

template <class Step>
void AddStep(std::unique_ptr<TConfigConverter>& head, uint32_t storedVersion) {
    auto step = std::make_unique<Step>(storedVersion);
    if (head)
        AppendConverter(*head, std::move(step));
    else
        head = std::move(step);
}

}  // namespace

std::unique_ptr<TConfigConverter> BuildConverterChain(uint32_t storedVersion) {
    std::unique_ptr<TConfigConverter> head;
    // The comparisons are strict. A stored 0x0002009F skips the 20096 and 2009F steps but gets
    // 200D6, and 2014F when kConfigSchemaVersion lies above it.
    if (storedVersion < kStoreVersion20096) AddStep<TConfigConverter20096>(head, storedVersion);
    if (storedVersion < kStoreVersion2009F) AddStep<TConfigConverter2009F>(head, storedVersion);
    if (storedVersion < kStoreVersion200D6) AddStep<TConfigConverter200D6>(head, storedVersion);
    if (storedVersion < kStoreVersion2014F) AddStep<TConfigConverter2014F>(head, storedVersion);
    return head;
}

void DeleteConverterChain(std::unique_ptr<TConfigConverter>& head) {
    if (!head) return;
    // Recursion frees the later converters before their owner. Its depth equals the chain length.
    DeleteConverterChain(head->next);
    head.reset();
}
