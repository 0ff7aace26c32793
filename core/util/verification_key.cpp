/*
 * Keeps one plain copy of the verification key in file-level state. PrepareVerificationKey fills
 * it from the test key when one is set, otherwise from the stored bytes each XORed with the mask.
 * The accessors return the copy only while it is prepared, and UseVerificationKey swaps the source
 * and forgets the copy at both ends.
 */
#include "core/util/verification_key.h"

#include <optional>
#include <utility>

#include "core/util/verification_key_data.h"

namespace {

std::vector<uint8_t> g_copy;
bool g_prepared = false;
std::optional<std::vector<uint8_t>> g_testKey;

}  // namespace

bool PrepareVerificationKey() {
    // A prepared copy is reused, so a new source takes effect only after ForgetVerificationKey.
    if (g_prepared) return true;
    if (g_testKey) {
        g_copy = *g_testKey;
    } else {
        g_copy.assign(kStoredVerificationKey, kStoredVerificationKey + kStoredVerificationKeyLength);
        for (uint8_t& b : g_copy) b ^= kVerificationKeyMask;
    }
    // A build whose stored length is 0 stays unprepared, so the accessors give null and 0.
    g_prepared = !g_copy.empty();
    return g_prepared;
}

const uint8_t* VerificationKey() {
    return g_prepared ? g_copy.data() : nullptr;
}

uint32_t VerificationKeyLength() {
    return g_prepared ? static_cast<uint32_t>(g_copy.size()) : 0;
}

void ForgetVerificationKey() {
    g_copy.clear();
    g_prepared = false;
}

namespace resource_dlls::testing {

UseVerificationKey::UseVerificationKey(std::vector<uint8_t> der) {
    // Forgetting first makes sure a copy made from the stored key is not served in place of der.
    ForgetVerificationKey();
    g_testKey = std::move(der);
}

UseVerificationKey::~UseVerificationKey() {
    ForgetVerificationKey();
    g_testKey.reset();
}

}  // namespace resource_dlls::testing
