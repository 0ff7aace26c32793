/*
 * Pins the module's result behaviour against literal expectations: every code's description word
 * for word, the HRESULT texts of codes 8 and 9, the success and failure matrix, the setters, and
 * the factory's byte form, rejected forms, truncated forms and object lifetime. Texts are compared
 * as char16_t strings through Describe. The stream tests build on one byte form, kResultForm,
 * which they write, read back, corrupt or cut.
 */
#include "core/result.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/memory_stream.h"
#include "core/result_factory.h"
#include "core/result_messages.h"
#include "core/streamable_test_support.h"
#include "core/string_ex.h"
#include "core/typed_stream.h"
#include "core/vexa_exception.h"

namespace {

using streamable_test::Bytes;
using streamable_test::PayloadOf;
using streamable_test::StreamOf;

// The entity used wherever a text names one; kEntityText is how its GUID appears in a %s, in
// upper-case hex within braces.
constexpr GUID kEntity = {0xA1B2C3D4, 0x1122, 0x3344, {0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC}};
constexpr char16_t kEntityText[] = u"{A1B2C3D4-1122-3344-5566-778899AABBCC}";
// The same text as kResultNoDescriptionText, spelt out so that a change to the shared constant
// fails UnknownCodesGiveTheFallback.
const std::u16string kFallback =
    u"There's no description available for this Error Code, please advise Norvane "
    u"https://www.norvane.example";

// Returns the description as a std::u16string, or an empty one when the TStringEx holds no text;
// it passes GetDescription's answer out through known only when the caller asks for it.
std::u16string Describe(const TResult& result, bool* known = nullptr) {
    TStringEx out;
    const bool answer = result.GetDescription(out);
    if (known) *known = answer;
    const WCHAR* text = out;
    return text ? text : u"";
}

TEST(ResultText, EveryCodeWordForWord) {
    struct Case {
        uint32_t code;
        std::u16string text;
    } cases[] = {
        {0, u"No Error: The operation completed successfully."},
        {1, u"The operation failed.\n(error 0x00000001)"},
        {2, u"It's a test of the DCOM connection!\n(error 0x00000002)"},
        {3, u"Please check your password or username\n(error 0x00000003)"},
        {4,
         u"You are correctly identified, but you have not been granted the privilege to run this "
         u"application.\n"
         u"(error 0x00000004)"},
        {5, u"The requested entity is unknown, the guid may be invalid. GUID(" + std::u16string(kEntityText) +
                u")\n(error 0x00000005)"},
        {6, u"The requested DCOM interface is not supported in this application\n(error 0x00000006)"},
        {7, u"The computer your are communicate with isn't connected on the network.\n(error 0x00000007)"},
        {10, u"The entity your are trying to delete isn't present on the vexarion network (GUID: " +
                 std::u16string(kEntityText) + u")\n(error 0x0000000a)"},
        {11,
         u"The connection between 2 entity is refused because they are incompatible.\n(error 0x0000000b)"},
        {12, u"Trying to connect to an unknown encoder (GUID: " + std::u16string(kEntityText) +
                 u")\n(error 0x0000000c)"},
        {13, u"Trying to connect to an unknown decoder (GUID: " + std::u16string(kEntityText) +
                 u")\n(error 0x0000000d)"},
        {14,
         u"The entity name you've typed already exists in the directory. Please choose another name.\n"
         u"(error 0x0000000e)"},
        {15, u"The request failed because a timeout has expired.\n(error 0x0000000f)"},
        {0x251, u"The archiver is not running on the specified DEZE Archiver.\n(error 0x00000251)"},
        {0x252, u"There is no recorded video for the requested sequence.\n(error 0x00000252)"},
        {0x253, u"A database query has failed.\n(error 0x00000253)"},
        {0x254, u"Unable to establish a TCP connection to open the requested sequence.\n(error 0x00000254)"},
        {0x255, u"A file is not found in the requested sequence.\n(error 0x00000255)"},
        {0x256,
         u"Export could not be completed because the encryption has changed in the exported sequence.\n"
         u"(error 0x00000256)"},
        {0x257,
         u"Export could not be completed because an error occurred while creating a file.\n"
         u"(error 0x00000257)"},
        {0x301, u"Unable to establish an Internet connection with the remote machine.\n(error 0x00000301)"},
        {0x302, u"The Internet connection to the directory was lost.\n(error 0x00000302)"},
        {0x401, u"The operation has been canceled by the user."},
        {0x501,
         u"The Device ID has been refuse because it's already use by another Device.\n(error 0x00000501)"},
        {0x1001, u"The video file is empty.\n(error 0x00001001)"},
        {0x1002, u"There is no video in the specified time period.\n(error 0x00001002)"},
        {0x1003, u"An error occurred while saving the image to a file.\n(error 0x00001003)"},
        {0x1004, u"An error occurred while printing the image.\n(error 0x00001004)"},
        {0x1005, u"An error occurred while accessing the current playback image.\n(error 0x00001005)"},
    };
    // Each code is described with kEntity, which only the %s texts print. Every listed code must
    // report known, and the code line shows the code as %08x, so 10 reads 0x0000000a.
    for (const Case& c : cases) {
        bool known = false;
        EXPECT_EQ(Describe(TResult(c.code, kEntity), &known), c.text) << "code " << c.code;
        EXPECT_TRUE(known) << "code " << c.code;
    }
}

TEST(ResultText, NullEntityPrintsEmptyBraces) {
    // The null GUID prints as nothing inside the parentheses rather than as a zero GUID text.
    EXPECT_EQ(Describe(TResult(5, GUID_NULL)),
              u"The requested entity is unknown, the guid may be invalid. GUID()\n(error 0x00000005)");
}

TEST(ResultText, UnknownCodesGiveTheFallback) {
    struct Case {
        uint32_t code;
        std::u16string line;
    } cases[] = {
        {0x258, u"\n(error 0x00000258)"},
        {16, u"\n(error 0x00000010)"},
        {0xFFFFFFFF, u"\n(error 0xffffffff)"},
    };
    // Codes with no entry, such as 16 just past 15 and 0x258 just past 0x257, give the fallback
    // plus the error line and report unknown; known starts true, so the false must come from
    // GetDescription.
    for (const Case& c : cases) {
        bool known = true;
        EXPECT_EQ(Describe(TResult(c.code, kEntity), &known), kFallback + c.line);
        EXPECT_FALSE(known);
    }
    EXPECT_EQ(std::u16string(kResultNoDescriptionText), kFallback);
}

TEST(ResultText, FailedCallsNameTheirHResult) {
    struct Case {
        HRESULT hr;
        std::u16string text;
    } cases[] = {
        {VexaHr(0x8004000A),
         u"A network functions call failed, the cookie on the server is invalid.\n"
         u"(HRESULT 0x8004000a)"},
        {VexaHr(0x8004000B),
         u"A network functions call failed, the Directory is overloaded, this request has been "
         u"ignored.\n(HRESULT 0x8004000b)"},
        {VexaHr(0x8004000C),
         u"A network functions call failed, the current application isn't the same version as "
         u"the Directory.\n(HRESULT 0x8004000c)"},
        {VexaHr(0x8004000D),
         u"A network functions call failed, the current application isn't connected to the "
         u"Directory.\n(HRESULT 0x8004000d)"},
        // A system text loses its final "\r\n" and sits right before the HRESULT line.
        {E_FAIL, u"A DCOM function call failed, Unspecified error\n(HRESULT 0x80004005)"},
        {E_ACCESSDENIED, u"A DCOM function call failed, Access is denied.\n(HRESULT 0x80070005)"},
        {VexaHr(0x80040205), u"A DCOM function call failed, IDispatch error #5\n(HRESULT 0x80040205)"},
        {VexaHr(0x8004FFFF), u"A DCOM function call failed, IDispatch error #65023\n(HRESULT 0x8004ffff)"},
        {VexaHr(0x80040200), u"A DCOM function call failed, Unknown error 0x80040200\n(HRESULT 0x80040200)"},
        {VexaHr(0x800401FF), u"A DCOM function call failed, Unknown error 0x800401FF\n(HRESULT 0x800401ff)"},
    };
    // Codes 8 and 9 must read alike. The first four HRESULTs use the module's own texts, and the
    // rest go through the DCOM call text with the system's or DescribeHResult's wording. So
    // 0x8004FFFF becomes IDispatch error #65023, while 0x80040200 and 0x800401FF fall to Unknown
    // error.
    for (const Case& c : cases) {
        for (uint32_t code : {8u, 9u}) {
            TResult result(c.hr);
            result.SetCode(code);
            bool known = false;
            EXPECT_EQ(Describe(result, &known), c.text) << std::hex << c.hr << " code " << code;
            EXPECT_TRUE(known);
        }
    }
}

TEST(ResultState, SuccessAndFailureMatrix) {
    struct Case {
        uint32_t code;
        HRESULT hr;
        bool success;
        bool failure;
    } cases[] = {
        {0, 0, true, false},
        {0, E_FAIL, true, false},
        {2, 0, true, false},
        {2, 1, true, false},
        {8, 0, true, false},
        {8, 1, false, false},
        {8, VexaHr(0x8004000A), false, false},
        {8, VexaHr(0x8004000B), false, false},
        {8, VexaHr(0x8004000C), false, false},
        {8, E_NOTIMPL, false, false},
        {8, VexaHr(0x8004000D), false, true},
        {8, E_FAIL, false, true},
        {8, 2, false, true},
        {9, 0, false, true},
        {9, VexaHr(0x8004000C), false, true},
        {1, 0, false, true},
        {3, 0, false, true},
        {0x401, 0, false, true},
        {0xFFFFFFFF, 0, false, true},
    };
    // TResult(hr) sets code 8 first, and SetCode then replaces the code while keeping the hr. The
    // rows show that code 0 succeeds whatever its hr, that code 8 with hr 1 or a tolerated HRESULT
    // is neither success nor failure, and that code 9 fails even with hr 0.
    for (const Case& c : cases) {
        TResult withHr(c.hr);
        withHr.SetCode(c.code);
        EXPECT_EQ(withHr.IsSuccess(), c.success) << c.code << " " << std::hex << c.hr;
        EXPECT_EQ(withHr.IsFailure(), c.failure) << c.code << " " << std::hex << c.hr;
    }
}

TEST(ResultState, SettersAndConstructors) {
    // Constructing from any HRESULT gives code 8, so hr 0 is a success and E_FAIL a failure, both
    // with the null entity.
    TResult fromZero(HRESULT(0));
    EXPECT_EQ(fromZero.GetCode(), 8u);
    EXPECT_TRUE(fromZero.IsSuccess());
    TResult fromFail(E_FAIL);
    EXPECT_EQ(fromFail.GetEntity(), GUID_NULL);
    EXPECT_FALSE(fromFail.IsSuccess());
    EXPECT_TRUE(fromFail.IsFailure());

    TResult result(3, kEntity);
    EXPECT_EQ(result.GetHResult(), 0);
    // SetHResult picks the code from the sign alone: 1 gives code 0 and -1 gives code 8,
    // overwriting code 3 either way, and the entity survives all the setters.
    result.SetHResult(1);
    EXPECT_EQ(result.GetCode(), 0u);
    EXPECT_EQ(result.GetHResult(), 1);
    result.SetHResult(-1);
    EXPECT_EQ(result.GetCode(), 8u);
    result.SetSucceeded(false);
    EXPECT_EQ(result.GetCode(), 1u);
    EXPECT_EQ(result.GetHResult(), 1);
    result.SetSucceeded(true);
    EXPECT_EQ(result.GetCode(), 0u);
    EXPECT_EQ(result.GetHResult(), 0);
    EXPECT_TRUE(result.IsCode(0));
    EXPECT_TRUE(result.IsNotCode(1));
    EXPECT_EQ(result.GetEntity(), kEntity);

    TResult copy(result);
    EXPECT_EQ(copy.GetTypeId(), 0u);
    EXPECT_EQ(copy.GetEntity(), kEntity);
    // out starts non-null, so the test can see the failing CastTo clear it.
    void* out = &copy;
    EXPECT_TRUE(copy.CastTo(0, &out));
    EXPECT_EQ(out, &copy);
    EXPECT_FALSE(copy.CastTo(1, &out));
    EXPECT_EQ(out, nullptr);
}

// The byte form that FactoryFormIsByteExact must produce and that the other stream tests corrupt
// or cut.
const Bytes kResultForm = {
    0x4F, 0x01, 0x02, 0x00,                                // stamp 0x0002014F
    0x03, 0x00, 0x00, 0x00, 0x00,                          // type id 0
    0x13, 0x05, 0x00, 0x00, 0x00,                          // code 5
    0x08, 0xD4, 0xC3, 0xB2, 0xA1, 0x22, 0x11, 0x44, 0x33,  // entity
    0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC,        //
    0x06, 0x05, 0x40, 0x00, 0x80,                          // hr 0x80004005
};

TEST(ResultStream, FactoryFormIsByteExact) {
    TResult out(E_FAIL);
    out.SetCode(5);
    TResult withEntity(5, kEntity);
    // Assign copies the entity along with code and HRESULT, so out's null entity replaces kEntity.
    withEntity.Assign(out);
    EXPECT_EQ(withEntity.GetEntity(), GUID_NULL);
    out = TResult(5, kEntity);
    // SetHResult(E_FAIL) sets code 8, so SetCode(5) must follow it to reach the code 5 of
    // kResultForm.
    out.SetHResult(E_FAIL);
    out.SetCode(5);

    TMemoryStream stream(0);
    TResultFactory::WriteResult(&out, stream);
    EXPECT_EQ(PayloadOf(stream), kResultForm);

    TResultBase* read = TResultFactory::ReadResult(stream);
    ASSERT_NE(read, nullptr);
    auto* back = dynamic_cast<TResult*>(read);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetCode(), 5u);
    EXPECT_EQ(back->GetHResult(), E_FAIL);
    EXPECT_EQ(back->GetEntity(), kEntity);
    EXPECT_TRUE(TResultFactory::ReleaseResult(read));
    EXPECT_EQ(read, nullptr);
}

TEST(ResultStream, UnreadableFormsGiveNull) {
    // wrongStamp breaks the first stamp byte and unknownType sets the type id's first value byte
    // to 7, an id with no class; the empty and three-byte streams cannot supply the four stamp
    // bytes.
    Bytes wrongStamp = kResultForm;
    wrongStamp[0] = 0x50;
    Bytes unknownType = kResultForm;
    unknownType[5] = 7;
    const Bytes cases[] = {wrongStamp, unknownType, {}, {0x4F, 0x01, 0x02}};
    for (const Bytes& bytes : cases) {
        auto stream = StreamOf(bytes);
        EXPECT_EQ(TResultFactory::ReadResult(*stream), nullptr);
    }
}

// A body cut anywhere throws the stream's exception and leaks nothing (the sanitizer run checks the leak).
TEST(ResultStream, TruncatedBodyThrowsWithoutLeaking) {
    // Every cut keeps the four stamp bytes, so the read passes the stamp check and fails inside an
    // element: at cut 4 on the type id before any object exists, later inside the object's Stream.
    for (size_t cut = 4; cut < kResultForm.size(); ++cut) {
        auto stream = StreamOf(Bytes(kResultForm.begin(), kResultForm.begin() + cut));
        EXPECT_THROW(TResultFactory::ReadResult(*stream), TVexaException) << "cut at " << cut;
    }
}

TEST(ResultFactory, CreateCloneRelease) {
    TResultBase* made = TResultFactory::CreateResult(0);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(dynamic_cast<TResult*>(made)->GetCode(), 0u);
    EXPECT_EQ(dynamic_cast<TResult*>(made)->GetEntity(), GUID_NULL);
    TResultFactory::ReleaseResult(made);
    // Ids with no table entry give null rather than a default object.
    for (uint32_t id : {4u, 7u, 0xFFFFFFFFu}) EXPECT_EQ(TResultFactory::CreateResult(id), nullptr);

    TResult source(E_FAIL);
    TResultBase* clone = TResultFactory::CloneResult(&source);
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone, &source);
    EXPECT_EQ(dynamic_cast<TResult*>(clone)->GetHResult(), E_FAIL);
    // The clone keeps the code 8 set by TResult(E_FAIL) as well as the HRESULT.
    EXPECT_EQ(dynamic_cast<TResult*>(clone)->GetCode(), 8u);
    TResultFactory::ReleaseResult(clone);
    EXPECT_EQ(TResultFactory::CloneResult(nullptr), nullptr);

    TResultBase* none = nullptr;
    // Releasing a null pointer still answers true and leaves the pointer null.
    EXPECT_TRUE(TResultFactory::ReleaseResult(none));
    EXPECT_EQ(none, nullptr);

    TMemoryStream stream(0);
    // A null object writes not even the stamp.
    TResultFactory::WriteResult(nullptr, stream);
    EXPECT_EQ(stream.GetPayloadSize(), 0u);
}

}  // namespace
