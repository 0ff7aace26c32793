// Runs from a folder of its own (see CMakeLists.txt): the program's folder is the first place libraries are
// looked for, and these tests put files there.

#include "core/util/resource_libraries.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "core/registry.h"
#include "core/util/install_folders.h"
#include "core/util/path_parts.h"
#include "core/util/resource_hook.h"
#include "core/util/resource_signature.h"
#include "core/util/resource_test_support.h"
#include "core/util/screen_shape.h"
#include "core/util/verification_key.h"
#include "platform/base/code_page.h"
#include "platform/base/temp_folder.h"
#include "platform/kernel/os_version.h"
#include "platform/kernel/string_resource.h"
#include "platform/registry/registry_test_seams.h"
#include "platform/user/message_box.h"
#include "platform/user/system_metrics.h"
#include "platform/user/test_window.h"

namespace fs = std::filesystem;

namespace {

using resource_test::TestKeys;
using resource_test::WithTrailer;

// Which search folder a test file goes to. Program is the folder searched first; the other three
// are set in the registry by SetUp.
enum class Where { Program, Resources, Server, Client };

// LoadStringW's count sizes the result, so a missing string or a freed module gives an empty text.
// Texts longer than 255 characters are cut at the buffer.
std::u16string Loaded(HMODULE module, UINT id) {
    WCHAR text[256];
    const int n = LoadStringW(module, id, text, 256);
    return std::u16string(text, static_cast<size_t>(n));
}

// Each test starts with no choices, with empty Resources, Server and Client folders in a temporary
// folder registered as the install places, with no .dll beside the program, and with the test
// public key as verification key.
class ResourceLibraries : public ::testing::Test {
protected:
    // Without the key every choice would fail for that reason instead of for the case under test.
    void SetUp() override {
        ASSERT_FALSE(TestKeys().publicKey.empty());
        // Choices last for the whole process, so an earlier test's choices are dropped first.
        resource_dlls::testing::ForgetChoices();
        for (const char* name : {"Resources", "Server", "Client"}) fs::create_directory(temp_.Path() / name);
        // Points the Resources, server and client settings at the temporary folders, which
        // LocateResourceDll searches in that order after the program's folder.
        Set(u"ResourcesFolder2.5", temp_.Path() / "Resources");
        Set(u"InstallDir", temp_.Path() / "Server");
        Set(u"InstallDirClient", temp_.Path() / "Client");
        // Libraries left beside the program would be found before any other folder.
        CleanProgramFolder();
    }
    void TearDown() override {
        // Frees the loaded modules and the stored hook so that neither reaches the next test.
        resource_dlls::testing::ForgetChoices();
        CleanProgramFolder();
    }

    // Writes one install value as UTF-16 text under kInstallKey; a failed write stops the test at
    // the assertion.
    void Set(const WCHAR* value, const fs::path& folder) {
        ASSERT_TRUE(registry_.WriteString(TRegistry::kLocalMachine, kInstallKey, value,
                                          text::Utf8ToUtf16(folder.string()).c_str()));
    }
    // Every enumerator returns inside the switch; the final return only satisfies the compiler.
    fs::path Folder(Where where) const {
        switch (where) {
            case Where::Program:
                return programFolder_;
            case Where::Resources:
                return temp_.Path() / "Resources";
            case Where::Server:
                return temp_.Path() / "Server";
            case Where::Client:
                return temp_.Path() / "Client";
        }
        return {};
    }
    void Place(Where where, const std::string& name, const std::string& bytes) {
        resource_test::WriteBytes(Folder(where) / name, bytes);
    }
    // Libraries put beside the program are removed again, also after a failed test.
    void CleanProgramFolder() {
        // Only .dll entries are removed, so the test binary and its other files stay.
        for (const auto& entry : fs::directory_iterator(programFolder_))
            if (entry.path().extension() == ".dll") fs::remove(entry.path());
    }
    // The library's bytes with a trailer made with the test key; unsigned files in the tests use
    // the same bytes without it.
    std::string Signed(const char* library) {
        return WithTrailer(resource_test::FileBytes(library), TestKeys());
    }

    // Members are built in declaration order, so programFolder_ is set before turn_ is built from
    // it, and the key is set up last.
    fs::path programFolder_ = text::Utf16ToUtf8(static_cast<const WCHAR*>(GetExecutableFolder()));
    resource_test::ProgramFolderTurn turn_{programFolder_};
    registry::TemporaryHiveFolder hive_;
    TRegistry registry_{TRegistry::kLocalMachine, TStringEx()};
    TempFolder temp_;
    resource_dlls::testing::UseVerificationKey key_{TestKeys().publicKey};
};

// Each case starts with no choices and empty folders, writes its files and checks the three
// indexes. SelectResourceDlls is true exactly when a trademark index is chosen.
TEST_F(ResourceLibraries, ChoosesTheFirstSignedLibraryOfEachKind) {
    struct File {
        Where where;
        const char* name;
        bool signedFile;
    };
    struct Case {
        const char* why;
        std::vector<File> files;
        DWORD language, appearance, trademark;
    };
    // Indexes start at 1 (language 1 English, 2 French, 3 Spanish); 0 means nothing is chosen for
    // that kind.
    const Case cases[] = {
        {"only French, with its first trademark row",
         {{Where::Resources, "LanguageFrench.dll", true},
          {Where::Resources, "TrademarkNorvaneFrench.dll", true}},
         2,
         0,
         1},
        {"French tries row 2",
         {{Where::Resources, "LanguageFrench.dll", true},
          {Where::Resources, "TrademarkNorvaneDemoFrench.dll", true}},
         2,
         0,
         2},
        // Rows 3 to 7 have no French library: their English and Spanish files are never tried.
        {"French skips to row 8",
         {{Where::Resources, "LanguageFrench.dll", true},
          {Where::Resources, "TrademarkPalindorEnglish.dll", true},
          {Where::Resources, "TrademarkPalindorSpanish.dll", true},
          {Where::Resources, "TrademarkCobrelEnglish.dll", true},
          {Where::Resources, "TrademarkGenericFrench.dll", true}},
         2,
         0,
         8},
        {"French with only English trademarks",
         {{Where::Resources, "LanguageFrench.dll", true},
          {Where::Resources, "TrademarkNorvaneEnglish.dll", true}},
         2,
         0,
         0},
        {"no language tries no trademark",
         {{Where::Resources, "TrademarkNorvaneEnglish.dll", true}},
         0,
         0,
         0},
        {"an unsigned English library is passed over",
         {{Where::Resources, "LanguageEnglish.dll", false}, {Where::Resources, "LanguageFrench.dll", true}},
         2,
         0,
         0},
        {"a bad copy beside the program hides a good one in Resources",
         {{Where::Program, "LanguageEnglish.dll", false},
          {Where::Resources, "LanguageEnglish.dll", true},
          {Where::Resources, "LanguageSpanish.dll", true}},
         3,
         0,
         0},
        {"beside the program first",
         {{Where::Program, "LanguageSpanish.dll", true}, {Where::Resources, "AppearancePelgrin.dll", true}},
         3,
         3,
         0},
        {"the server and client install folders",
         {{Where::Server, "LanguageEnglish.dll", true},
          {Where::Client, "AppearancePalindor.dll", true},
          {Where::Client, "TrademarkPelgrinDemoEnglish.dll", true}},
         1,
         2,
         7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        resource_dlls::testing::ForgetChoices();
        // All three set folders are emptied for each case, since a file from an earlier case would
        // still be found.
        for (Where where : {Where::Resources, Where::Server, Where::Client})
            for (const auto& entry : fs::directory_iterator(Folder(where))) fs::remove(entry.path());
        CleanProgramFolder();
        // Every file holds the same language library whatever its name, so only the name, the
        // folder and the signature decide the choice.
        for (const File& file : c.files)
            Place(file.where, file.name,
                  file.signedFile ? Signed(VEXA_LANGUAGE_LIBRARY)
                                  : resource_test::FileBytes(VEXA_LANGUAGE_LIBRARY));
        EXPECT_EQ(SelectResourceDlls(), c.trademark != 0);
        EXPECT_EQ(GetLanguageIndex(), c.language);
        EXPECT_EQ(GetAppearanceIndex(), c.appearance);
        EXPECT_EQ(GetTrademarkIndex(), c.trademark);
    }
}

// The first choice stays: French (2) is kept although English (1), tried first, is added before
// the second call.
TEST_F(ResourceLibraries, ChoicesStayForTheProcess) {
    Place(Where::Resources, "LanguageFrench.dll", Signed(VEXA_LANGUAGE_LIBRARY));
    SelectResourceDlls();
    Place(Where::Resources, "LanguageEnglish.dll", Signed(VEXA_LANGUAGE_LIBRARY));
    SelectResourceDlls();
    EXPECT_EQ(GetLanguageIndex(), 2u);
}

TEST_F(ResourceLibraries, FoldersThatAreNotSetOrNotAbsoluteAreSkipped) {
    // A relative or empty setting would mean the working folder.
    const auto saved = fs::current_path();
    fs::current_path(temp_.Path());
    // The library sits both in temp/Resources and in temp itself, and both can be reached from the
    // working folder only through the relative and empty settings below.
    Place(Where::Resources, "LanguageEnglish.dll", Signed(VEXA_LANGUAGE_LIBRARY));
    resource_test::WriteBytes(temp_.Path() / "LanguageEnglish.dll", Signed(VEXA_LANGUAGE_LIBRARY));
    ASSERT_TRUE(
        registry_.WriteString(TRegistry::kLocalMachine, kInstallKey, u"ResourcesFolder2.5", u"Resources"));
    ASSERT_TRUE(registry_.WriteString(TRegistry::kLocalMachine, kInstallKey, u"InstallDir", u""));
    // False although both files are signed: neither the relative setting nor the empty one is
    // followed.
    EXPECT_FALSE(IsResourceDllUsable(u"LanguageEnglish.dll"));
    fs::current_path(saved);
    // An empty name or null is refused before any folder is searched.
    EXPECT_FALSE(IsResourceDllUsable(u""));
    EXPECT_FALSE(IsResourceDllUsable(nullptr));
}

// A FIFO named like a library cannot hold the choice (nor the replicator's start behind it): it is no
// library, and the next name is tried.
TEST_F(ResourceLibraries, AFifoInALibrarysPlaceIsPassedOver) {
    // English is tried before French, so the FIFO is the first file the choice meets.
    const fs::path fifo = Folder(Where::Resources) / "LanguageEnglish.dll";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Place(Where::Resources, "LanguageFrench.dll", Signed(VEXA_LANGUAGE_LIBRARY));
    // On a thread of its own: a choice that waits for a writer of the FIFO fails the test, and writers that
    // come and go then let each blocked open end, so the test ends too.
    std::future<bool> usable = std::async(std::launch::async, [] {
        (void)SelectResourceDlls();  // no trademark library: false either way
        return IsResourceDllUsable(u"LanguageEnglish.dll");
    });
    // 60 seconds bounds the wait; a choice still running then is taken as blocked on the FIFO.
    if (usable.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "the choice waits for a writer of the FIFO";
        // A non-blocking open for writing lets a reader blocked in open return. It is retried
        // every 10 ms until the task ends, so get() below cannot hang.
        while (usable.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
            const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) close(writer);
        }
    }
    // The FIFO is no usable library, and the choice went on to French.
    EXPECT_FALSE(usable.get());
    EXPECT_EQ(GetLanguageIndex(), 2u);
}

// A file larger than any library is neither copied nor chosen nor loaded, however well signed.
TEST_F(ResourceLibraries, AFileLargerThanALibraryIsPassedOver) {
    std::string huge = resource_test::FileBytes(VEXA_LANGUAGE_LIBRARY);
    // Padded with zeros to exactly kMaxResourceLibraryBytes before it is signed.
    huge.resize(kMaxResourceLibraryBytes, '\0');
    Place(Where::Resources, "LanguageEnglish.dll", WithTrailer(huge, TestKeys()));
    Place(Where::Resources, "LanguageFrench.dll", Signed(VEXA_LANGUAGE_LIBRARY));
    // Refused however it is signed, so the choice goes on to French, index 2.
    EXPECT_FALSE(IsResourceDllUsable(u"LanguageEnglish.dll"));
    SelectResourceDlls();
    EXPECT_EQ(GetLanguageIndex(), 2u);
}

TEST_F(ResourceLibraries, WithoutAKeyNothingIsChosen) {
    Place(Where::Resources, "LanguageEnglish.dll", Signed(VEXA_LANGUAGE_LIBRARY));
    // With an empty key for this scope, both choosing and loading fail, and the language index
    // stays 0.
    resource_dlls::testing::UseVerificationKey none({});
    EXPECT_FALSE(SelectResourceDlls());
    EXPECT_EQ(GetLanguageIndex(), 0u);
    EXPECT_FALSE(LoadResourceDlls(kLanguageDll, true));
}

TEST_F(ResourceLibraries, LoadsFreesAndLoadsAgain) {
    Place(Where::Resources, "LanguageFrench.dll", Signed(VEXA_LANGUAGE_LIBRARY));
    SelectResourceDlls();
    // Not quiet, but no box is expected because the load succeeds.
    ASSERT_TRUE(LoadResourceDlls(kLanguageDll, false));
    const HMODULE first = GetLanguageModule();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Loaded(first, 42587), u"Réplicateur de l'annuaire");
    // Asking again for a kind that is loaded keeps the same module handle.
    EXPECT_TRUE(LoadResourceDlls(kLanguageDll, false)) << "loaded already";
    EXPECT_EQ(GetLanguageModule(), first);

    FreeResourceDlls();
    EXPECT_EQ(GetLanguageModule(), nullptr);
    EXPECT_EQ(Loaded(first, 42587), u"") << "its table went with it";
    EXPECT_EQ(GetLanguageIndex(), 2u) << "the choice stays";

    // The reload uses the stored choice, so no new SelectResourceDlls is needed.
    ASSERT_TRUE(LoadResourceDlls(kLanguageDll, false));
    EXPECT_EQ(Loaded(GetLanguageModule(), 42587), u"Réplicateur de l'annuaire");
}

// A library chosen while good and changed before it is loaded never loads, whatever the system's version.
TEST_F(ResourceLibraries, LoadsOnlyWhatItChecked) {
    const std::string library = resource_test::FileBytes(VEXA_LANGUAGE_LIBRARY);
    // Every variant is tried under a faked NT and a faked 9x version, with the version query
    // answering or failing, so the check must not depend on what the system reports.
    for (test_os::VersionAnswer answer : {test_os::VersionAnswer::Normal, test_os::VersionAnswer::Fail}) {
        for (DWORD platform : {VER_PLATFORM_WIN32_NT, VER_PLATFORM_WIN32_WINDOWS}) {
            test_os::FakeOsVersion version(platform, 4, 10, answer);
            for (const auto& variant : resource_test::Variants(library)) {
                SCOPED_TRACE(std::string(variant.name) +
                             (platform == VER_PLATFORM_WIN32_NT ? " (NT" : " (9x") +
                             (answer == test_os::VersionAnswer::Fail ? ", query failing)" : ")"));
                resource_dlls::testing::ForgetChoices();
                // The signed file is placed first so that English, index 1, is chosen.
                Place(Where::Resources, "LanguageEnglish.dll", Signed(VEXA_LANGUAGE_LIBRARY));
                SelectResourceDlls();
                ASSERT_EQ(GetLanguageIndex(), 1u);
                // The file is replaced after the choice; only the variant named "good" may load.
                Place(Where::Resources, "LanguageEnglish.dll", variant.bytes);
                const bool good = std::string(variant.name) == "good";
                // Quiet, so the failures in this loop open no boxes.
                EXPECT_EQ(LoadResourceDlls(kLanguageDll, true), good);
                EXPECT_EQ(GetLanguageModule() != nullptr, good);
            }
        }
    }
}

TEST_F(ResourceLibraries, ErrorBoxes) {
    // No error box uses MB_YESNO, so if it is still the last type after a quiet failure, no new
    // box was opened.
    const UINT sentinel = MB_YESNO;
    (void)MessageBoxW(nullptr, u"sentinel", u"test", sentinel);
    // Nothing is chosen, so the language load fails at once.
    EXPECT_FALSE(LoadResourceDlls(kLanguageDll, true));
    EXPECT_EQ(user::LastMessageBoxType(), sentinel) << "quiet shows no box";

    struct Case {
        const char* why;
        DWORD kinds;
        const char* box;
    };
    const Case cases[] = {
        {"no language", kLanguageDll, "MessageBox: Error: No valid language resource dll found."},
        {"no appearance, texts from the language library", kLanguageDll | kAppearanceDll,
         "MessageBox: Erreur: Aucune bibliothèque d'apparence valide."},
        {"no trademark, texts from the language library", kLanguageDll | kTrademarkDll,
         "MessageBox: Erreur: Aucune bibliothèque de marque valide."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The first case places no language file. The others choose English so that the language
        // library loads and supplies the texts of the later boxes.
        if (c.kinds != kLanguageDll) {
            Place(Where::Resources, "LanguageEnglish.dll", Signed(VEXA_LANGUAGE_LIBRARY));
            SelectResourceDlls();
        }
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(LoadResourceDlls(c.kinds, false));
        // In this build the box's caption and text are written to stderr, which is how the shown
        // text is checked.
        const std::string shown = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(shown.find(c.box), std::string::npos) << shown;
        // Every error box is an OK box with the error icon.
        EXPECT_EQ(user::LastMessageBoxType(), MB_OK | MB_ICONERROR);
    }
    // The language library's own failure box has no library to take its texts from; a language library
    // without the box texts keeps the built-in ones.
    resource_dlls::testing::ForgetChoices();
    // A different signed library under the English name. Loading all three kinds stops at
    // appearance, since no appearance library was chosen.
    Place(Where::Resources, "LanguageEnglish.dll", Signed(VEXA_OTHER_LANGUAGE_LIBRARY));
    SelectResourceDlls();
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(LoadResourceDlls(kLanguageDll | kAppearanceDll | kTrademarkDll, false));
    const std::string shown = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(shown.find("MessageBox: Error: No valid appearance resource dll found."), std::string::npos)
        << shown;
    // The language module loaded before the failure stays loaded.
    EXPECT_NE(GetLanguageModule(), nullptr);
    EXPECT_EQ(GetTrademarkModule(), nullptr) << "the first failure ends the call";
}

TEST_F(ResourceLibraries, AppearanceValues) {
    struct Value {
        UINT id;
        DWORD builtIn;
        DWORD loaded;
    };
    // 36006 is not one of the seven ids, so it reads 0 both before and after the load.
    const Value values[] = {
        {36000, 0xC0C0C0, 0x123456}, {36001, 0, 0},    {36002, 0xFFFF, 0xFFEE},
        {36003, 0xC0C0C0, 0xAB},     {36004, 0xFF, 0}, {36005, 0xB99D7F, 0x7F},
        {36007, 0x99FF, 0},          {36006, 0, 0},
    };
    // Before any load, the values in force are the built-in ones.
    for (const Value& v : values) EXPECT_EQ(GetAppearanceValue(v.id), v.builtIn) << v.id;
    // With no appearance module, AppearanceValueFrom returns 0 at once.
    EXPECT_EQ(LoadAppearanceValue(36000), 0u) << "no appearance library loaded";

    Place(Where::Resources, "AppearanceNorvane.dll", Signed(VEXA_APPEARANCE_LIBRARY));
    SelectResourceDlls();
    // Loading the appearance kind rereads all seven values from the library, so ids whose text is
    // missing or not hexadecimal become 0, e.g. 36004 loses its built-in 0xFF.
    ASSERT_TRUE(LoadResourceDlls(kAppearanceDll, true));
    for (const Value& v : values) EXPECT_EQ(GetAppearanceValue(v.id), v.loaded) << v.id;
    EXPECT_EQ(LoadAppearanceValue(36002), 0xFFEEu);
    // Id 1 gives no number from the library, so it reads 0.
    EXPECT_EQ(LoadAppearanceValue(1), 0u);
}

TEST(ScreenShape, FlagsFollowTheRatio) {
    struct Case {
        int width, height;
        bool wide, tall;
    };
    // The cases show that width-to-height ratios of 2.0 and 2.5 count as wide while 3.0 does not,
    // that height-to-width ratios of 2.5 and about 2.67 count as tall while about 2.86 does not,
    // and that a zero height sets neither flag.
    const Case cases[] = {
        {2560, 1024, true, false},  {1280, 1024, false, false}, {2048, 1024, true, false},
        {3072, 1024, false, false}, {768, 2048, false, true},   {800, 2000, false, true},
        {700, 2000, false, false},  {0, 0, false, false},       {2560, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        test_user::FakeScreenSize size(c.width, c.height);
        // Each flag is first set to the opposite of the expected value, so the check shows that
        // DetectScreenShape wrote it.
        WideScreen = !c.wide;
        TallScreen = !c.tall;
        EXPECT_TRUE(DetectScreenShape());
        EXPECT_EQ(WideScreen.load(), c.wide);
        EXPECT_EQ(TallScreen.load(), c.tall);
    }
    test_user::FakeScreenSize wide(2560, 1024);
    // Building a TScreenShape also sets the flags: a 2560x1024 screen gives wide.
    TScreenShape shape;
    EXPECT_TRUE(WideScreen.load());
}

// The hook procedure posts its message to the window the mouse record names and always passes the call on;
// FreeResourceDlls removes the stored hook.
TEST_F(ResourceLibraries, HookProcedurePostsToTheRecordsWindowAndPassesOn) {
    // The non-capturing lambda returns 40 + code, so ResourceHookProc's result shows that it
    // passed the call on.
    const HHOOK next = SetWindowsHookExW(
        WH_MOUSE, [](int code, WPARAM, LPARAM) -> LRESULT { return 40 + code; }, nullptr, 0);
    const HHOOK hook = SetWindowsHookExW(WH_MOUSE, &ResourceHookProc, nullptr, 0);
    ASSERT_NE(hook, nullptr);
    // Stored so that ResourceHookProc's CallNextHookEx passes on from this hook.
    SetResourceHook(hook);
    RecordingWindow window;
    MOUSEHOOKSTRUCT record{};
    record.hwnd = window.hwnd();
    const LPARAM lParam = reinterpret_cast<LPARAM>(&record);
    MSG message{};

    // The next hook answers 40 for code 0 (HC_ACTION).
    EXPECT_EQ(ResourceHookProc(HC_ACTION, 0x201, lParam), 40);
    ASSERT_TRUE(PeekMessageW(&message, window.hwnd(), 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, kResourceHookMessage);
    EXPECT_EQ(message.wParam, 0x201u);
    // The message carries the record's address as it was given.
    EXPECT_EQ(message.lParam, lParam);

    // Another code, a null record or a window that is gone: passed on, nothing posted.
    EXPECT_EQ(ResourceHookProc(3, 0x201, lParam), 43);
    EXPECT_EQ(ResourceHookProc(HC_ACTION, 0x201, 0), 40);
    {
        RecordingWindow gone;
        // record.hwnd keeps the handle after the block, when that window is gone.
        record.hwnd = gone.hwnd();
    }
    EXPECT_EQ(ResourceHookProc(HC_ACTION, 0x201, lParam), 40);
    // A null window filter checks the whole queue: none of the three calls posted anything.
    EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));

    FreeResourceDlls();
    EXPECT_EQ(GetResourceHook(), nullptr);
    // FreeResourceDlls unhooked the stored hook, so a second unhook fails.
    EXPECT_FALSE(UnhookWindowsHookEx(hook)) << "removed already";
    // With no stored handle, CallNextHookEx gets null and the result expected here is 0.
    EXPECT_EQ(ResourceHookProc(HC_ACTION, 0, 0), 0) << "no hook of its own to pass on from";
    // The lambda hook is removed by hand; FreeResourceDlls only knows the stored one.
    EXPECT_TRUE(UnhookWindowsHookEx(next));
}

}  // namespace
