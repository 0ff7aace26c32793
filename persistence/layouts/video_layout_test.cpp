// The stored layouts of the video devices, the video encoder, the PTZ motor and the audio device.
#include <gtest/gtest.h>

#include "persistence/layouts/layout_support.h"
#include "persistence/layouts/video_layout_test_support.h"

using namespace video_layout_test;
using streamable_test::Bytes;
using streamable_test::Hex;
using streamable_test::Join;
using streamable_test::Streamed;

namespace {

// The folder of the full device's one schedule item, relative to the device key. The missing-value
// cases use it to remove a value of that item.
constexpr const WCHAR* kItemFolder = u"ScheduleList\\{17E30000-0077-4000-8000-000000000077}";

// Expected dump lines of the archiving group's root values, followed by the group's stamp.
const std::vector<std::string> kArchivingValues = {
    "VideoFileLen = DWORD 0x00000258",       "MinFreeSpace = DWORD 0x000003E8",
    "BeginArchiveBuffer = DWORD 0x000007D0", "EndArchiveBuffer = DWORD 0x00001388",
    "KeepFileFor = DWORD 0x00000007",        "EnableLifeTime = DWORD 0x00000000",
    "SameAsViewing = DWORD 0x00000000",      "RecordAudio = DWORD 0x00000001",
    "ManualCompression = DWORD 0x00000001",  "MotionCompression = DWORD 0x00000001",
    Stamped("ArchivingTimestamp", 81),
};
// Expected folder blocks. The schedule list block nests its item's folder one level deeper, which
// the last argument to FolderBlock gives.
const std::vector<std::string> kArchivingFolders = {
    FolderBlock("ManualCompressionConfig", CompressionValues(CompressionPreset(1))),
    FolderBlock("MotionCompressionConfig", CompressionValues(FullCompression())),
    "[ScheduleList]\n" + FolderBlock("{17E30000-0077-4000-8000-000000000077}", ItemValues(FullItem()), 1),
};
// Expected dump lines of the motion group, in the order SaveVideoDevice writes them.
const std::vector<std::string> kMotionValues = {
    "RecPrecision = DWORD 0x00003A98",
    "BeginRecord = DWORD 0x0000012C",
    "StopRecord = DWORD 0x00000096",
    "BeginAlert = DWORD 0xFFFFFFFB",
    "StopAlert = DWORD 0x00000064",
    "ConseFrame = DWORD 0x00000003",
    "MotionMode = DWORD 0x00000002",
    // A 4 x 2 grid holding the byte 0x81, in a message of 24 bytes.
    "MotionMask = BINARY 18 00 00 00 00 00 00 00 06 04 00 00 00 06 02 00 00 00 0B 01 00 00 00 81",
    Stamped("MotionTimestamp", 80),
};
// Expected board lines. Both capability bytes appear as separate dwords.
const std::vector<std::string> kBoardValues = {
    "BoardNb = DWORD 0x00000002",         "VideoCodecType = DWORD 0x00000004",
    "AnalogFormat = DWORD 0x00000001",    "FileName = SZ \"cam.avi\"",
    "SupportedFormat = DWORD 0x00000021", "SupportedOption = DWORD 0x00000002",
    Stamped("VidDeviceTimestamp", 82),
};
// Built by an immediately called lambda, because the encoder's root compression lines must come
// first and the attribute and flag lines after them.
const std::vector<std::string> kEncoderValues = [] {
    std::vector<std::string> values = CompressionValues(FullCompression());
    // Each line is taken by value so that it can be pushed into the vector.
    for (std::string line :
         {std::string("Brigthness = DWORD 0xFFFFFFF6"), std::string("Contrast = DWORD 0x00000014"),
          std::string("GainU = DWORD 0x000000C8"), std::string("GainV = DWORD 0x00000096"),
          std::string("Hue = DWORD 0x00000005"), std::string("Saturation = DWORD 0x00000007"),
          Stamped("VidAttributTimestamp", 90), Stamped("VidCompressionTimestamp", 91),
          std::string("DualEncoder = DWORD 0x00000001"), Stamped("DualEncoderTimestamp", 92)})
        values.push_back(line);
    return values;
}();
// The preset map's payload, kept apart because Message wraps it into the stored stream message.
const Bytes kPresetsPayload =
    Hex("06 02 00 00 00  01 03  0F 08 00 00 00 44 00 6F 00 6F 00 72 00"
        "  01 61  0F 08 00 00 00 47 00 61 00 74 00 65 00");
// Expected PTZ motor lines, with each map stored as a binary stream message followed by its own
// stamp.
const std::vector<std::string> kPtzValues = {
    "CameraNumber = DWORD 0x00000007",
    Stamped("CameraNumberTimestamp", 100),
    "PtzType = DWORD 0x00000003",
    Stamped("PtzTypeTimestamp", 104),
    Binary("PtzPresetMap", Message(kPresetsPayload)),
    Stamped("PtzPresetMapTimestamp", 101),
    Binary("PtzPatternMap", Message(Hex("06 01 00 00 00  01 00  0F 08 00 00 00 54 00 6F 00 75 00 72 00"))),
    Stamped("PtzPatternMapTimestamp", 102),
    Binary("PtzAuxMap", Message(Hex("06 01 00 00 00  01 09  0F 0A 00 00 00 57 00 69 00 70 00 65 00 72 00"))),
    Stamped("PtzAuxMapTimestamp", 103),
    "AppLockGuid = SZ \"{4A4D1E00-0001-4000-8000-000000000001}\"",
    Stamped("AppLockTimestamp", 105),
};
// Expected audio device lines, grouped by the timestamp that follows each group.
const std::vector<std::string> kAudioValues = {
    "NumChannel = DWORD 0x00000002",
    "AudioFormat = DWORD 0x00000002",
    "SamplingRate = DWORD 0x00000005",
    "SampleBits = DWORD 0x00000008",
    Stamped("AudioCompTimestamp", 110),
    "SilenceDetectMode = DWORD 0x00000001",
    "SilenceDetectThreshold = DWORD 0x00000014",
    "NbFramesToWake = DWORD 0x00000006",
    "NbFramesToSilence = DWORD 0x00000078",
    "NbFramesToAdapt = DWORD 0x000002EE",
    Stamped("SilenceDetectTimestamp", 113),
    // 16 bits: a load fills both halves again.
    "Volume = DWORD 0x00009C40",
    "Gain = DWORD 0x000002BC",
    Stamped("AudioAttrTimestamp", 111),
    "MuteState = DWORD 0x00000001",
    Stamped("MuteStateTimestamp", 114),
    "DeviceID = DWORD 0x00000003",
    "CodecType = DWORD 0x00000004",
    "InputType = DWORD 0x00000001",
    "SupportedFormat = DWORD 0x0000000F",
    Stamped("AudioDeviceTimestamp", 112),
};

// A video device of type 0 with every group filled, the starting point of several tests below.
TVideoDeviceType0Entity FullVideoDevice() {
    TVideoDeviceType0Entity device(kDeviceGuid);
    FillVideoDevice(device);
    return device;
}

// The default type 3 matches TypeValue(3) in the audio golden case; type 18 is the other type
// checked.
TAudioDeviceEntity FullAudioDevice(uint32_t type = 3) {
    TAudioDeviceEntity audio(kDeviceGuid, type);
    FillAudioDevice(audio);
    return audio;
}

// One golden check: a trace name, a factory that builds a fresh full entity each time it is
// called, and the exact dump expected after saving it.
struct GoldenCase {
    const char* name;
    // A factory rather than a stored entity, so each case saves an entity that no earlier case has
    // touched.
    std::function<std::unique_ptr<TEntity>()> full;
    std::string layout;
};

// Moves a filled entity of a concrete class into an owner of the base class, so every case can
// share one factory type.
template <class E>
std::unique_ptr<TEntity> Made(E entity) {
    return std::make_unique<E>(std::move(entity));
}

// Builds the device with the test GUID and the given type, then fills every group.
template <class E>
std::unique_ptr<TEntity> MadeVideoDevice(uint32_t type = 0) {
    auto device = std::make_unique<E>(kDeviceGuid, type);
    FillVideoDevice(*device);
    return device;
}

using VideoLayoutTest = DeviceLayoutFixture;

// A stored value replaced by other bytes (none: an empty value, not a missing one).
void StoreBinary(TRegistry& registry, const GUID& guid, const WCHAR* name, const Bytes& bytes) {
    // The device key is the root path followed by the GUID's text, the same key that Save writes.
    TGuid text(guid);
    TStringEx key;
    TStringEx::Format(key, u"%s\\%s", kRootPath, text.ToString());
    // An empty vector may give no usable data pointer. A static byte gives WriteBinary a valid
    // address while the size of 0 still stores an empty value.
    static const uint8_t none = 0;
    const void* data = bytes.empty() ? &none : bytes.data();
    ASSERT_TRUE(registry.WriteBinary(kRootCode, key, name, data, static_cast<DWORD>(bytes.size())));
}

}  // namespace

// For each case: save a full entity, compare the dump with the expected layout, then load it into
// a fresh entity of the same class and compare the states.
TEST_F(VideoLayoutTest, GoldenLayoutsAndRoundTrips) {
    // The four video device cases differ only in the stored type value.
    const auto videoLayout = [](uint32_t type) {
        return Layout(
            {kDeviceValues, kNetworkValues, kArchivingValues, kMotionValues, kBoardValues, {TypeValue(type)}},
            {kDeviceFolders, kNetworkFolders, kArchivingFolders});
    };
    const GoldenCase cases[] = {
        {"video device", [] { return MadeVideoDevice<TVideoDeviceEntity>(6); }, videoLayout(6)},
        {"plain video device", [] { return MadeVideoDevice<TPlainVideoDeviceEntity>(6); }, videoLayout(6)},
        {"video device of type 0", [] { return Made(FullVideoDevice()); }, videoLayout(0)},
        {"video device of type 16",
         [] {
             TVideoDeviceType16Entity device(kDeviceGuid);
             FillVideoDevice(device);
             return Made(std::move(device));
         },
         videoLayout(16)},
        {"video encoder", [] { return Made(Full<TVideoEncoderEntity, FillVideoEncoder>()); },
         Layout({kDeviceValues,
                 kNetworkValues,
                 kArchivingValues,
                 kMotionValues,
                 kBoardValues,
                 kEncoderValues,
                 {TypeValue(1)}},
                {kDeviceFolders, kNetworkFolders, kArchivingFolders})},
        {"PTZ motor", [] { return Made(Full<TPtzMotorEntity, FillPtzMotor>()); },
         Layout({kDeviceValues, kNetworkValues, kPtzValues, {TypeValue(5)}},
                {kDeviceFolders, kNetworkFolders})},
        {"audio device", [] { return Made(FullAudioDevice()); },
         Layout({kDeviceValues, kNetworkValues, kAudioValues, {TypeValue(3)}},
                {kDeviceFolders, kNetworkFolders})},
        {"audio device of type 18", [] { return Made(FullAudioDevice(18)); },
         Layout({kDeviceValues, kNetworkValues, kAudioValues, {TypeValue(18)}},
                {kDeviceFolders, kNetworkFolders})},
    };
    // Each case starts from an empty root, so no value from an earlier case can show up in the
    // dump.
    for (const GoldenCase& c : cases) {
        SCOPED_TRACE(c.name);
        (void)registry.DeleteKey(kRootCode, kRootPath);  // gone, whether or not it was there
        const std::unique_ptr<TEntity> full = c.full();
        // The save must succeed before its dump is compared.
        ASSERT_TRUE(serializer.Save(*full));
        EXPECT_EQ(Dump(kDeviceGuid), c.layout);

        // The loading entity is made by class id, so the load starts from that class's defaults,
        // not from the saved object.
        std::unique_ptr<TEntity> loaded = TEntityFactory::CreateEntity(full->GetClassId(), kDeviceGuid);
        ASSERT_TRUE(serializer.Load(*loaded));
        EXPECT_EQ(StateOf(*loaded), StateOf(*full));
        // For every case whose entity type is not 6, the class must also be recovered from the
        // stored values by GUID alone.
        if (full->GetEntityType() != 6) {
            EXPECT_EQ(serializer.CreateEntityByGuid(kDeviceGuid)->GetClassId(), full->GetClassId());
        }
    }
}

// Each case removes one value or folder from a full device's store. The case then states how the
// loaded entity differs from the full one, and ExpectEveryValueMissing compares the two.
TEST_F(VideoLayoutTest, VideoDeviceLoadWithEachValueMissing) {
    using E = TVideoDeviceType0Entity;
    // Turns an edit of the archiving group into an edit of the whole entity: copy the group,
    // change it, set it back.
    const auto archiving = [](void (*reset)(TArchivingSettings&)) {
        return [reset](E& e) {
            TArchivingSettings a = e.GetArchiving();
            reset(a);
            e.SetArchiving(a);
        };
    };
    const auto motion = [](void (*reset)(TMotionDetection&)) {
        return [reset](E& e) {
            TMotionDetection m = e.GetMotion();
            reset(m);
            e.SetMotion(m);
        };
    };
    const auto board = [](void (*reset)(TBoardType&)) {
        return [reset](E& e) {
            TBoardType b = e.GetVidDevice();
            reset(b);
            e.SetVidDevice(b);
        };
    };
    // Replaces the schedule list with its first item after the edit. The full device must hold at
    // least one item.
    const auto item = [](void (*reset)(TScheduleItem&)) {
        return [reset](E& e) {
            TArchivingSettings a = e.GetArchiving();
            // The item is copied before the list is cleared.
            TScheduleItem changed = a.ScheduleList[0];
            reset(changed);
            a.ScheduleList.Clear();
            a.ScheduleList.AddItem(changed);
            e.SetArchiving(a);
        };
    };
    // A missing value of the archiving or motion group keeps what the loading entity held (here a new
    // one's default); the groups are present whatever was read.
    const std::vector<TMissingCase<E>> cases = {
        {"VideoFileLen", nullptr, u"VideoFileLen",
         archiving([](TArchivingSettings& a) { a.VideoFileLen = 300; })},
        {"KeepFileFor", nullptr, u"KeepFileFor", archiving([](TArchivingSettings& a) { a.KeepFileFor = 5; })},
        {"EnableLifeTime", nullptr, u"EnableLifeTime",
         archiving([](TArchivingSettings& a) { a.EnableLifeTime = true; })},
        {"MotionCompression", nullptr, u"MotionCompression",
         archiving([](TArchivingSettings& a) { a.MotionCompression = false; })},
        {"ManualCompressionConfig folder", u"ManualCompressionConfig", nullptr,
         archiving([](TArchivingSettings& a) { a.ManualCompressionConfig = CompressionPreset(5); })},
        // The setters' limits apply to what is read; a missing value keeps the compression's own.
        {"MotionCompressionConfig FrameRate", u"MotionCompressionConfig", u"FrameRate",
         archiving([](TArchivingSettings& a) { a.MotionCompressionConfig.SetFrameRate(10); })},
        {"ScheduleList folder", u"ScheduleList", nullptr,
         archiving([](TArchivingSettings& a) { a.ScheduleList.Clear(); })},
        {"item Weekly", kItemFolder, u"Weekly", item([](TScheduleItem& i) { i.Weekly = 0; })},
        {"item StartTime", kItemFolder, u"StartTime",
         item([](TScheduleItem& i) { i.StartTime = TimeOfDay(8, 0); })},
        // The item's compression starts from a new default compression, not the default preset.
        {"item Bitrate", kItemFolder, u"Bitrate",
         item([](TScheduleItem& i) { i.Compression.SetBitrate(600); })},
        {"ArchivingTimestamp", nullptr, u"ArchivingTimestamp", [](E& e) { e.SetArchivingTimestamp({}); }},
        {"RecPrecision", nullptr, u"RecPrecision",
         motion([](TMotionDetection& m) { m.RecPrecision = 20000; })},
        {"BeginAlert", nullptr, u"BeginAlert", motion([](TMotionDetection& m) { m.BeginAlert = 198; })},
        {"MotionMode", nullptr, u"MotionMode", motion([](TMotionDetection& m) { m.MotionMode = 1; })},
        {"MotionMask", nullptr, u"MotionMask",
         motion([](TMotionDetection& m) { m.MotionMask = TMotionMask(); })},
        {"MotionTimestamp", nullptr, u"MotionTimestamp", [](E& e) { e.SetMotionTimestamp({}); }},
        // The board is read into a new one: a missing value is its default.
        {"BoardNb", nullptr, u"BoardNb", board([](TBoardType& b) { b.SetBoardNb(0); })},
        // (A name outside the table stores 0.)
        {"VideoCodecType", nullptr, u"VideoCodecType",
         board([](TBoardType& b) { b.SetVideoCodecTypeByName(u""); })},
        {"FileName", nullptr, u"FileName", board([](TBoardType& b) { b.SetFileName(nullptr); })},
        {"SupportedFormat", nullptr, u"SupportedFormat", board([](TBoardType& b) {
             // With SupportedFormat gone, the format byte is 0 and the option keeps its stored
             // 0x02.
             b.SetSupportedFormatAndOption({0, 0x02});
         })},
        {"SupportedOption", nullptr, u"SupportedOption", board([](TBoardType& b) {
             // With SupportedOption gone, the option byte is 0 and the format keeps its stored
             // 0x21.
             b.SetSupportedFormatAndOption({0x21, 0});
         })},
        {"VidDeviceTimestamp", nullptr, u"VidDeviceTimestamp", [](E& e) { e.SetVidDeviceTimestamp({}); }},
    };
    // The full device is the one whose store each case edits.
    ExpectEachValueMissing(FullVideoDevice(), cases);
}

// The same missing-value check for the encoder's groups, the PTZ motor's groups and the audio
// device's groups.
TEST_F(VideoLayoutTest, EncoderPtzAndAudioLoadWithEachValueMissing) {
    using V = TVideoEncoderEntity;
    const auto attributes = [](void (*reset)(TVideoAttributes&)) {
        return [reset](V& e) {
            TVideoAttributes a = e.GetVidAttribut();
            reset(a);
            e.SetVidAttribut(a);
        };
    };
    const std::vector<TMissingCase<V>> encoder = {
        {"Brigthness", nullptr, u"Brigthness", attributes([](TVideoAttributes& a) { a.Brigthness = 0; })},
        {"GainU", nullptr, u"GainU", attributes([](TVideoAttributes& a) { a.GainU = 254; })},
        {"GainV", nullptr, u"GainV", attributes([](TVideoAttributes& a) { a.GainV = 180; })},
        {"Saturation", nullptr, u"Saturation", attributes([](TVideoAttributes& a) { a.Saturation = 0; })},
        // The root's compression is read into a new default one.
        {"Format", nullptr, u"Format",
         [](V& e) {
             TVideoCompression c = e.GetVidCompression();
             c.SetFormat(4);
             e.SetVidCompression(c);
         }},
        {"DualEncoder", nullptr, u"DualEncoder",
         [](V& e) {
             // A missing DualEncoder is not a default-valued group: the flag is false and the
             // group absent, as a fresh entity has it.
             e.SetDualEncoder(false);
             // Clearing the mask flag marks the group as not loaded.
             e.GetFieldMask().SetDualEncoderField(false);
         }},
        {"DualEncoderTimestamp", nullptr, u"DualEncoderTimestamp",
         [](V& e) { e.SetDualEncoderTimestamp({}); }},
    };
    ExpectEachValueMissing(Full<TVideoEncoderEntity, FillVideoEncoder>(), encoder);

    using P = TPtzMotorEntity;
    const std::vector<TMissingCase<P>> ptz = {
        {"CameraNumber", nullptr, u"CameraNumber",
         [](P& e) {
             // CameraNumber behaves like DualEncoder: left as the fresh entity had it, and absent.
             e.SetCameraNumber(0);
             e.GetFieldMask().SetCameraNumberField(false);
         }},
        // Set whatever was read: type 0.
        {"PtzType", nullptr, u"PtzType", [](P& e) { e.SetPtzType(TPtzType()); }},
        // Left as the loading entity had it: empty and absent.
        {"PtzPresetMap", nullptr, u"PtzPresetMap",
         [](P& e) {
             e.SetPtzPresetMap(TPtzPresetMap());
             e.GetFieldMask().SetPtzPresetMapField(false);
         }},
        {"PtzAuxMapTimestamp", nullptr, u"PtzAuxMapTimestamp", [](P& e) { e.SetPtzAuxMapTimestamp({}); }},
        {"AppLockGuid", nullptr, u"AppLockGuid",
         [](P& e) {
             // A missing lock GUID leaves the null GUID and no AppLockGuid field.
             e.SetAppLockGuid(GUID_NULL);
             e.GetFieldMask().SetAppLockGuidField(false);
         }},
    };
    ExpectEachValueMissing(Full<TPtzMotorEntity, FillPtzMotor>(), ptz);

    using A = TAudioDeviceEntity;
    const std::vector<TMissingCase<A>> audio = {
        {"SamplingRate", nullptr, u"SamplingRate",
         [](A& e) {
             // The expected audio compression group after a load without SamplingRate; the group
             // is still present.
             e.SetAudioComp({2, 0, 2, 8});
         }},
        {"NbFramesToAdapt", nullptr, u"NbFramesToAdapt",
         [](A& e) {
             // The silence detection group expected when NbFramesToAdapt is not stored.
             e.SetSilenceDetect({20, 6, 120, 500, 1});
         }},
        {"Volume", nullptr, u"Volume",
         [](A& e) {
             // The attribute group expected when Volume is not stored.
             e.SetAudioAttr({700, 40000});
         }},
        // Decided: a missing mute state is not muted, and the group is present.
        {"MuteState", nullptr, u"MuteState", [](A& e) { e.SetMuteState(false); }},
        {"SupportedFormat", nullptr, u"SupportedFormat",
         [](A& e) {
             // The audio device group expected when SupportedFormat is not stored.
             e.SetAudioDevice({0, 3, 4, 1});
         }},
        {"AudioDeviceTimestamp", nullptr, u"AudioDeviceTimestamp",
         [](A& e) { e.SetAudioDeviceTimestamp({}); }},
    };
    // The full audio device defaults to type 3.
    ExpectEachValueMissing(FullAudioDevice(), audio);
}

// Writes values over a saved store directly, then loads them, to see how loading narrows or clamps
// values of other widths.
TEST_F(VideoLayoutTest, StoredValuesOfOtherWidths) {
    TAudioDeviceEntity audio = FullAudioDevice();
    ASSERT_TRUE(serializer.Save(audio));
    const TStringEx key = KeyOf(kDeviceGuid);
    // 40000 loads into both halves; a value past 16 bits is cut first.
    for (auto [stored, loaded] :
         {std::pair{40000u, 0x9C409C40u}, {0x00019C40u, 0x9C409C40u}, {1u, 0x00010001u}}) {
        // Only Volume is overwritten, and the rest of the saved store stays as it was.
        ASSERT_TRUE(registry.WriteDword(kRootCode, key, u"Volume", stored));
        TAudioDeviceEntity read(kDeviceGuid);
        ASSERT_TRUE(serializer.Load(read));
        EXPECT_EQ(read.GetAudioAttr().Volume, loaded) << stored;
    }

    TVideoEncoderEntity encoder = Full<TVideoEncoderEntity, FillVideoEncoder>();
    ASSERT_TRUE(serializer.Save(encoder));
    // The compression's setters clamp what is read.
    ASSERT_TRUE(registry.WriteDword(kRootCode, key, u"FrameRate", 0));
    // A quantization of 99 is lowered to 31.
    ASSERT_TRUE(registry.WriteDword(kRootCode, key, u"Quantization", 99));
    // Any nonzero dword reads as true.
    ASSERT_TRUE(registry.WriteDword(kRootCode, key, u"BitrateControl", 7));
    // A new encoder, so nothing but the store decides the compression values.
    TVideoEncoderEntity read(kDeviceGuid);
    ASSERT_TRUE(serializer.Load(read));
    EXPECT_EQ(read.GetVidCompression().GetFrameRate(), 1u);
    EXPECT_EQ(read.GetVidCompression().GetQuantization(), 31u);
    EXPECT_TRUE(read.GetVidCompression().GetBitrateControl());
}

// Values that are not messages of their object load as a new object; the load itself succeeds.
TEST_F(VideoLayoutTest, HostileStreamMessagesLoadAsDefaults) {
    // A well-formed mask message; the cases below are cut or altered copies of it, or other bytes.
    const Bytes mask = Message(Hex("06 04 00 00 00 06 02 00 00 00 0B 01 00 00 00 81"));
    struct Case {
        const char* name;
        Bytes bytes;
    };
    // Each case is a stored MotionMask that is not a whole, readable mask message.
    const Case masks[] = {
        {"cut", Bytes(mask.begin(), mask.end() - 1)},
        {"header only", Bytes(mask.begin(), mask.begin() + 8)},
        {"shorter than a header", Hex("18 00 00")},
        {"empty", Bytes()},
        {"length beyond the bytes",
         Join({Hex("FF 00 00 00 00 00 00 00"), Bytes(mask.begin() + 8, mask.end())})},
        {"another element", Message(Hex("03 04 00 00 00 06 02 00 00 00"))},
        {"huge grid", Message(Hex("06 FF FF 00 00 06 FF FF 00 00 0B 01 00 00 00 81"))},
        {"largest grid", Message(Hex("06 FF FF FF FF 06 FF FF FF FF 0B 01 00 00 00 81"))},
        {"grid without cells", Message(Hex("06 03 00 00 00 06 03 00 00 00"))},
    };
    for (const Case& c : masks) {
        SCOPED_TRACE(c.name);
        (void)registry.DeleteKey(kRootCode, kRootPath);  // gone, whether or not it was there
        const TVideoDeviceType0Entity device = FullVideoDevice();
        ASSERT_TRUE(serializer.Save(device));
        // Overwrites only the mask after a full save, so the other motion values stay readable.
        StoreBinary(registry, kDeviceGuid, u"MotionMask", c.bytes);
        TVideoDeviceType0Entity loaded(kDeviceGuid);
        // The loading entity starts with a full motion group, so the checks show what the load
        // itself put into the mask.
        loaded.SetMotion(FullMotion());
        ASSERT_TRUE(serializer.Load(loaded));
        EXPECT_EQ(loaded.GetMotion().MotionMask.GetBitCount(), 0u);
        EXPECT_EQ(loaded.GetMotion().MotionMask.GetColumns(), 0u);
        EXPECT_EQ(loaded.GetMotion().RecPrecision, 15000u);  // the rest of the group still loads
    }

    // Stored preset maps that cannot be read as a map message.
    const Case maps[] = {
        {"count 0x7FFFFFFF", Message(Hex("06 FF FF FF 7F 01 03 0F 02 00 00 00 41 00"))},
        {"cut name", Message(Hex("06 01 00 00 00 01 03 0F 08 00 00 00 44 00"))},
        {"not a message", Hex("06 01 00 00 00 01 03")},
        {"a bool for the count", Message(Hex("0C 01"))},
    };
    for (const Case& c : maps) {
        SCOPED_TRACE(c.name);
        (void)registry.DeleteKey(kRootCode, kRootPath);  // gone, whether or not it was there
        // A full save first, so the other maps are present when the preset map is swapped.
        ASSERT_TRUE(serializer.Save(Full<TPtzMotorEntity, FillPtzMotor>()));
        StoreBinary(registry, kDeviceGuid, u"PtzPresetMap", c.bytes);
        TPtzMotorEntity loaded(kDeviceGuid);
        ASSERT_TRUE(serializer.Load(loaded));
        // The preset map group stays present even when its bytes are unreadable; it loads as an
        // empty map.
        EXPECT_TRUE(loaded.GetFieldMask().HasPtzPresetMapField());
        EXPECT_EQ(loaded.GetPtzPresetMap().GetCount(), 0u);
        // The aux map still holds its one entry, so only the preset map was affected.
        EXPECT_EQ(loaded.GetPtzAuxMap().GetCount(), 1u);
    }
}

// Four separate edge cases of loading and saving, run one after another on a shared store.
TEST_F(VideoLayoutTest, EdgeCasesOfTheLayout) {
    // A PTZ store without the preset map leaves the loading entity's map and its presence alone.
    TPtzMotorEntity ptz(kDeviceGuid);
    // Only the camera number is set, so none of the PTZ maps is stored.
    ptz.SetCameraNumber(1);
    ASSERT_TRUE(serializer.Save(ptz));
    TPtzMotorEntity loaded(kDeviceGuid);
    TPtzPresetMap presets;
    // A preset named in the loading entity, to show that the load leaves it in place.
    presets.SetName(5, u"kept");
    loaded.SetPtzPresetMap(presets);
    ASSERT_TRUE(serializer.Load(loaded));
    EXPECT_TRUE(loaded.GetFieldMask().HasPtzPresetMapField());
    EXPECT_EQ(std::u16string(loaded.GetPtzPresetMap().GetName(5)), u"kept");
    // The pattern map was neither stored nor set, so it stays absent.
    EXPECT_FALSE(loaded.GetFieldMask().HasPtzPatternMapField());

    // An encoder store without any attribute value loads the attribute defaults, present.
    (void)registry.DeleteKey(kRootCode, kRootPath);  // gone, whether or not it was there
    ASSERT_TRUE(serializer.Save(Full<TVideoEncoderEntity, FillVideoEncoder>()));
    // All six attribute values are removed; the compression and the other groups stay stored.
    for (const WCHAR* name : {u"Brigthness", u"Contrast", u"GainU", u"GainV", u"Hue", u"Saturation"})
        ASSERT_TRUE(registry.DeleteValue(kRootCode, KeyOf(kDeviceGuid), name));
    TVideoEncoderEntity encoder(kDeviceGuid);
    ASSERT_TRUE(serializer.Load(encoder));
    EXPECT_TRUE(encoder.GetFieldMask().HasVidAttributField());
    EXPECT_EQ(Streamed(encoder.GetVidAttribut(), 0), Streamed(TVideoAttributes(), 0));
    // The attribute defaults include a nonzero GainU and GainV, so these two values are checked as
    // well as the streamed form.
    EXPECT_EQ(encoder.GetVidAttribut().GainU, 254u);
    EXPECT_EQ(encoder.GetVidAttribut().GainV, 180u);

    // A video device saved without its archiving group writes no archiving value and leaves the stored
    // compressions and schedule alone.
    (void)registry.DeleteKey(kRootCode, kRootPath);  // gone, whether or not it was there
    ASSERT_TRUE(serializer.Save(FullVideoDevice()));
    // The dump of a full save, for comparison with a save that skips the archiving group.
    const std::string stored = Dump(kDeviceGuid);
    TVideoDeviceType0Entity partial = FullVideoDevice();
    // The archiving flag is cleared before the group is changed.
    partial.GetFieldMask().SetArchivingField(false);
    TArchivingSettings changed = FullArchiving();
    changed.VideoFileLen = 1;
    changed.ScheduleList.Clear();
    partial.SetArchiving(changed);
    // Cleared again after SetArchiving, so the save sees the flag off whatever the setter did to
    // the mask.
    partial.GetFieldMask().SetArchivingField(false);
    ASSERT_TRUE(serializer.Save(partial));
    // An unchanged dump shows that neither the shorter file length nor the empty schedule list was
    // written.
    EXPECT_EQ(Dump(kDeviceGuid), stored);

    // A schedule list folder with two item folders named by GUID text loads two items carrying those
    // GUIDs; a folder named otherwise is ignored.
    const TStringEx list = FolderOf(kDeviceGuid, u"ScheduleList");
    TStringEx second, other;
    TStringEx::Format(second, u"%s\\{dec0de00-0002-4000-8000-000000000002}", static_cast<const WCHAR*>(list));
    TStringEx::Format(other, u"%s\\Not a GUID", static_cast<const WCHAR*>(list));
    // Only PeriodType is stored in the new item folder; every other value of that item is left to
    // its defaults.
    ASSERT_TRUE(registry.WriteDword(kRootCode, second, u"PeriodType", 0));
    // A folder whose name is not GUID text, which the load must skip.
    ASSERT_TRUE(registry.WriteDword(kRootCode, other, u"PeriodType", 3));
    TVideoDeviceType0Entity withTwo(kDeviceGuid);
    ASSERT_TRUE(serializer.Load(withTwo));
    const TScheduleList& items = withTwo.GetArchiving().ScheduleList;
    // The stored item and the one from the GUID-named folder; the other folder adds nothing.
    ASSERT_EQ(items.GetCount(), 2u);
    EXPECT_EQ(items.FindItem(kItemGuid)->Weekly, 0x3E);
    ASSERT_NE(items.FindItem(kDecoderGuid), nullptr);
    // The item from the new folder, whose stored PeriodType is 0, is expected as kAlways.
    EXPECT_EQ(items.FindItem(kDecoderGuid)->PeriodType, TScheduleItem::kAlways);
}

// An item of the null GUID (a default item) has no folder and is left out; of items of one GUID the last
// is stored, whole; the device's other groups are stored with them.
TEST_F(VideoLayoutTest, ScheduleItemsWithoutAFolderOfTheirOwn) {
    // An item's GUID and its archive mode; the mode tells apart items that share a GUID.
    struct Item {
        GUID guid;
        uint8_t archiveMode;
    };
    struct Case {
        const char* name;
        std::vector<Item> items;
        std::vector<Item> stored;
    };
    // Each case lists the items to save and the items expected in the store.
    const Case cases[] = {
        {"null GUID", {{kItemGuid, 1}, {GUID_NULL, 2}}, {{kItemGuid, 1}}},
        {"one GUID twice",
         {{kItemGuid, 1}, {kDecoderGuid, 2}, {kItemGuid, 3}},
         {{kItemGuid, 3}, {kDecoderGuid, 2}}},
    };
    // The name is also changed, so the comparison checks that the device's other groups are stored
    // alongside the items.
    const auto withItems = [](const std::vector<Item>& items) {
        TVideoDeviceType0Entity device = FullVideoDevice();
        device.SetName(u"changed");
        TArchivingSettings archiving = device.GetArchiving();
        archiving.ScheduleList.Clear();
        for (const Item& item : items) {
            TScheduleItem full = FullItem(item.guid);
            full.ArchiveMode = item.archiveMode;
            archiving.ScheduleList.AddItem(full);
        }
        device.SetArchiving(archiving);
        return device;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The items expected after the save, saved directly, give the reference dump.
        ASSERT_TRUE(serializer.Save(withItems(c.stored)));
        const std::string expected = Dump(kDeviceGuid);
        // A full save in between puts other item folders in the store; the next save must leave
        // none of them behind.
        ASSERT_TRUE(serializer.Save(FullVideoDevice()));
        ASSERT_TRUE(serializer.Save(withItems(c.items)));
        // An equal dump shows that the null-GUID item was left out, and that the last item of a
        // repeated GUID was stored.
        EXPECT_EQ(Dump(kDeviceGuid), expected);
        TVideoDeviceType0Entity loaded(kDeviceGuid);
        ASSERT_TRUE(serializer.Load(loaded));
        // The loaded state must equal that of the expected items, not the items that were saved.
        EXPECT_EQ(StateOf(loaded), StateOf(withItems(c.stored)));
    }
}

// Each entity and its changed copy are handed to ExpectEveryFailedWriteRollsBack. The copies
// differ in several groups: a second schedule item and the dual encoder flag; the PTZ type and the
// aux map; the mute state.
TEST_F(VideoLayoutTest, EveryFailedWriteRollsBack) {
    TVideoEncoderEntity encoder = Full<TVideoEncoderEntity, FillVideoEncoder>();
    TVideoEncoderEntity changedEncoder = encoder;
    TArchivingSettings archiving = FullArchiving();
    // A second item gives the changed encoder an extra schedule folder to write.
    archiving.ScheduleList.AddItem(FullItem(kDecoderGuid));
    changedEncoder.SetArchiving(archiving);
    changedEncoder.SetDualEncoder(false);
    ExpectEveryFailedWriteRollsBack(encoder, changedEncoder);

    TPtzMotorEntity ptz = Full<TPtzMotorEntity, FillPtzMotor>();
    TPtzMotorEntity changedPtz = ptz;
    changedPtz.SetPtzType(TPtzType(9));
    changedPtz.SetPtzAuxMap(TPtzAuxMap());
    ExpectEveryFailedWriteRollsBack(ptz, changedPtz);

    TAudioDeviceEntity audio = FullAudioDevice();
    TAudioDeviceEntity changedAudio = audio;
    changedAudio.SetMuteState(false);
    ExpectEveryFailedWriteRollsBack(audio, changedAudio);
}
