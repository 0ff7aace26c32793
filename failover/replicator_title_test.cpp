/*
 * Checks that LoadReplicatorTitle reads the title from the language library only when that library
 * is present and signed with the verification key in use, and otherwise answers the default title.
 * It also checks that the resource libraries are unloaded again after every call. Each case
 * installs its own library file in a temporary resources folder that the registry points at.
 */
#include "failover/replicator_title.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/registry.h"
#include "core/util/install_folders.h"
#include "core/util/resource_libraries.h"
#include "core/util/resource_test_support.h"
#include "core/util/verification_key.h"
#include "platform/base/code_page.h"
#include "platform/base/temp_folder.h"
#include "platform/registry/registry_test_seams.h"

namespace {

// An empty TStringEx maps to an empty string, so the no-title cases compare equal to an empty
// expected value.
std::u16string Text(const TStringEx& s) {
    return s.GetLength() ? std::u16string(s) : std::u16string();
}

TEST(ReplicatorTitle, FromTheSignedLanguageLibraryElseTheDefault) {
    registry::TemporaryHiveFolder hive;
    TempFolder resources;
    const TRegistry registry(TRegistry::kLocalMachine, TStringEx());
    // Points the install key's resources folder at the temporary folder, which is where each case
    // writes the library file.
    ASSERT_TRUE(registry.WriteString(TRegistry::kLocalMachine, kInstallKey, u"ResourcesFolder2.5",
                                     text::Utf8ToUtf16(resources.Path().string()).c_str()));
    const auto& keys = resource_test::TestKeys();
    // Installs the test public key so that WithTrailer(…, keys) counts as signed and OtherKeys()
    // does not.
    resource_dlls::testing::UseVerificationKey key(keys.publicKey);
    const std::string language = resource_test::FileBytes(VEXA_LANGUAGE_LIBRARY);
    const std::string other = resource_test::FileBytes(VEXA_OTHER_LANGUAGE_LIBRARY);

    struct Case {
        const char* why;
        // An empty string means no library file is written for that case.
        std::string bytes;  // empty: no library installed
        std::u16string title;
    };
    const Case cases[] = {
        {"a signed library holding the title", resource_test::WithTrailer(language, keys),
         u"Réplicateur de l'annuaire"},
        {"no library", "", kDefaultReplicatorTitle},
        {"an unsigned library", language, kDefaultReplicatorTitle},
        {"a library signed with another key",
         resource_test::WithTrailer(language, resource_test::OtherKeys()), kDefaultReplicatorTitle},
        {"a signed library without the title", resource_test::WithTrailer(other, keys),
         kDefaultReplicatorTitle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Clears any choice remembered from the previous case, so each case looks at its own file
        // afresh.
        resource_dlls::testing::ForgetChoices();
        // Removes the previous case's file first, so the "no library" case really finds none.
        std::filesystem::remove(resources.Path() / "LanguageEnglish.dll");
        if (!c.bytes.empty()) resource_test::WriteBytes(resources.Path() / "LanguageEnglish.dll", c.bytes);
        EXPECT_EQ(Text(LoadReplicatorTitle()), c.title);
        EXPECT_EQ(GetLanguageModule(), nullptr) << "the libraries are freed again";
    }
    resource_dlls::testing::ForgetChoices();
}

}  // namespace
