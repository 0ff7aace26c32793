// The RSA public key (PKCS #1 DER) that resource libraries must be signed with.
//
// The program carries the key scrambled (each byte combined with a fixed byte by exclusive or); which key
// it carries is chosen when it is built (the CMake setting VEXA_RESOURCE_PUBLIC_KEY names its DER file).
// A build without one carries no key, and no resource library verifies.
//
// - PrepareVerificationKey: makes the plain copy when none exists; true when it exists.
// - VerificationKey / VerificationKeyLength: the plain copy; null / 0 before it is prepared.
// - ForgetVerificationKey: frees the copy (it is made again at the next prepare).
// - resource_dlls::testing::UseVerificationKey: while it lives, the key carried is `der` instead (the copy
//   held is forgotten at both ends). Tests make a key pair of their own; none is kept in the sources.
// The caller serialises these calls (resource_libraries.cpp holds its lock around them).
#pragma once

#include <cstdint>
#include <vector>

bool PrepareVerificationKey();
const uint8_t* VerificationKey();
uint32_t VerificationKeyLength();
void ForgetVerificationKey();

namespace resource_dlls::testing {

class UseVerificationKey {
public:
    explicit UseVerificationKey(std::vector<uint8_t> der);
    ~UseVerificationKey();
    UseVerificationKey(const UseVerificationKey&) = delete;
    UseVerificationKey& operator=(const UseVerificationKey&) = delete;
};

}  // namespace resource_dlls::testing
