// The unit's store, on top of the device base (not the network device): the unit, network, radio, text,
// audio, serial, video and security values, each group with its companion timestamp. The radio values
// are stored only for a unit with a radio link ("IsUnitRF" always with its group), "AudioMode" only for a
// unit with audio. The WEP key is kept as peers and stores have it, in the clear.
#include "entities/video/unit_entity.h"
#include "persistence/entity_config_serializer.h"
#include "persistence/layouts/layout_support.h"
#include "persistence/layouts/stream_message_value.h"
#include "persistence/store/config_store.h"

namespace {

// These names are fixed by the store layout, so renaming one orphans the values already stored
// under the old name. Each group ends with its timestamp name.
constexpr const WCHAR* kUnitIpAddressValue = u"UnitIpAddress";
constexpr const WCHAR* kUnitLanIpAddressValue = u"UnitLANIpAddress";
constexpr const WCHAR* kUnitPortValue = u"UnitPort";
constexpr const WCHAR* kUnitFabricantValue = u"UnitFabricant";
constexpr const WCHAR* kUnitVersionValue = u"UnitVersion";
constexpr const WCHAR* kUnitConnectionTypeValue = u"UnitConnectionType";
constexpr const WCHAR* kUnitTimestamp = u"UnitTimestamp";
constexpr const WCHAR* kUseDhcpValue = u"UseDHCP";
constexpr const WCHAR* kNetworkLocalIpValue = u"NetworkLocalIp";
constexpr const WCHAR* kNetworkDezePortValue = u"NetworkDEZEPort";
constexpr const WCHAR* kNetworkSubnetValue = u"NetworkSubnet";
constexpr const WCHAR* kNetworkGatewayValue = u"NetworkGateway";
constexpr const WCHAR* kNetworkTimestamp = u"NetworkTimestamp";
constexpr const WCHAR* kIsUnitRfValue = u"IsUnitRF";
constexpr const WCHAR* kRfChannelValue = u"RFChannel";
constexpr const WCHAR* kRfBitRateValue = u"RFBitRate";
constexpr const WCHAR* kRfSsidValue = u"RFSSID";
constexpr const WCHAR* kRfWepEnableValue = u"RFWEPEnable";
constexpr const WCHAR* kRfWepKeyValue = u"RFWEPKey";
constexpr const WCHAR* kRfTimestamp = u"RFTimestamp";
constexpr const WCHAR* kFirmwareVersionValue = u"FirmwareVersion";
constexpr const WCHAR* kFirmwareVersionTimestamp = u"FirmwareVersionTimestamp";
constexpr const WCHAR* kProductTypeValue = u"ProductType";
constexpr const WCHAR* kProductTypeTimestamp = u"ProductTypeTimestamp";
constexpr const WCHAR* kIsAudioValue = u"IsAudio";
constexpr const WCHAR* kAudioModeValue = u"AudioMode";
constexpr const WCHAR* kAudioTimestamp = u"AudioTimestamp";
constexpr const WCHAR* kSerialModeValue = u"SerialMode";
constexpr const WCHAR* kSerialModeTimestamp = u"SerialModeTimestamp";
constexpr const WCHAR* kAnalogFormatValue = u"AnalogFormat";
constexpr const WCHAR* kBrightnessValue = u"Brightness";
constexpr const WCHAR* kContrastValue = u"Contrast";
constexpr const WCHAR* kSaturationValue = u"Saturation";
constexpr const WCHAR* kHueValue = u"Hue";
constexpr const WCHAR* kSaturationTimestamp = u"SaturationTimestamp";
constexpr const WCHAR* kSecuritySslSupportValue = u"SecuritySSLSupport";
constexpr const WCHAR* kSecurityEnableSslValue = u"SecurityEnableSSL";
constexpr const WCHAR* kSecurityEnableTelnetValue = u"SecurityEnableTelnet";
constexpr const WCHAR* kSecurityEnableFwuValue = u"SecurityEnableFWU";
constexpr const WCHAR* kSecurityFwuPortValue = u"SecurityFWUPort";
constexpr const WCHAR* kSecurityTimestamp = u"SecurityTimestamp";

// A text value; false, text unchanged, when it cannot be read.
bool ReadString(TConfigStore& store, const WCHAR* name, TStringEx& text) {
    return store.GetString(nullptr, name, text) != 0;
}

}  // namespace

// Reads the device base first and then every unit group, each followed by its timestamp. The
// result is LoadDevice's alone, so a failed group read does not make the load fail.
bool TEntityConfigSerializer::LoadUnit(TConfigStore& store, TUnitEntity& entity) {
    const bool device = LoadDevice(store, entity);
    using U = TUnitEntity;

    TUnitInfo unit;  // each missing value keeps a new record's default
    (void)ReadDword(store, nullptr, kUnitIpAddressValue, unit.UnitIpAddress);
    (void)ReadDword(store, nullptr, kUnitLanIpAddressValue, unit.UnitLANIpAddress);
    (void)ReadDword(store, nullptr, kUnitPortValue, unit.UnitPort);
    (void)ReadDword(store, nullptr, kUnitFabricantValue, unit.UnitFabricant);
    (void)ReadDword(store, nullptr, kUnitVersionValue, unit.UnitVersion);
    // The connection type is set only when it was read, so a missing value keeps the record's
    // default. A stored 0x00000002 loads as 2.
    uint8_t connectionType = 0;  // stored one byte wide
    if (ReadDword(store, nullptr, kUnitConnectionTypeValue, connectionType))
        unit.UnitConnectionType = connectionType;
    // The record is set even when none of its values were read, so the unit group is always
    // present after a load.
    entity.SetUnit(unit);
    ReadTimestamp(store, kUnitTimestamp, entity, &U::SetUnitTimestamp);

    TUnitNetwork network;
    (void)ReadDword(store, nullptr, kUseDhcpValue, network.UseDHCP);
    (void)ReadDword(store, nullptr, kNetworkLocalIpValue, network.NetworkLocalIp);
    (void)ReadDword(store, nullptr, kNetworkDezePortValue, network.NetworkDEZEPort);
    (void)ReadDword(store, nullptr, kNetworkSubnetValue, network.NetworkSubnet);
    (void)ReadDword(store, nullptr, kNetworkGatewayValue, network.NetworkGateway);
    entity.SetNetwork(network);
    ReadTimestamp(store, kNetworkTimestamp, entity, &U::SetNetworkTimestamp);

    // Without a radio link the entity keeps its radio values; the group is present either way.
    bool isUnitRF = false;
    // A missing "IsUnitRF" and a stored 0 both take the else branch.
    if (ReadDword(store, nullptr, kIsUnitRfValue, isUnitRF) && isUnitRF) {
        TUnitRF rf;
        (void)ReadDword(store, nullptr, kRfChannelValue, rf.RFChannel);
        (void)ReadDword(store, nullptr, kRfBitRateValue, rf.RFBitRate);
        (void)ReadString(store, kRfSsidValue, rf.RFSSID);
        (void)ReadDword(store, nullptr, kRfWepEnableValue, rf.RFWEPEnable);
        // The key is replaced only when its bytes were read, so a missing key leaves the fresh
        // record's key empty.
        if (auto key = ReadBinaryValue(store, nullptr, kRfWepKeyValue)) rf.RFWEPKey = std::move(*key);
        entity.SetRF(true, rf);
    } else {
        // The entity's own radio record is set back with the link off. The radio values stay
        // untouched and the group is still marked present.
        entity.SetRF(false, entity.GetRF());
    }
    ReadTimestamp(store, kRfTimestamp, entity, &U::SetRFTimestamp);

    TStringEx text;
    // The firmware version is set only when read, so a missing value leaves the field, and its
    // mask bit, as the entity had them.
    if (ReadString(store, kFirmwareVersionValue, text)) entity.SetFirmwareVersion(text);
    ReadTimestamp(store, kFirmwareVersionTimestamp, entity, &U::SetFirmwareVersionTimestamp);
    // ReadString leaves text as it was on failure. Resetting it here keeps the firmware string
    // from being stored as the product type when "ProductType" is missing.
    text = static_cast<const WCHAR*>(nullptr);
    if (ReadString(store, kProductTypeValue, text)) entity.SetProductType(text);
    ReadTimestamp(store, kProductTypeTimestamp, entity, &U::SetProductTypeTimestamp);

    // Likewise the audio pair.
    bool isAudio = false;
    // The mode starts as the entity's own and is replaced only when "IsAudio" reads nonzero and
    // "AudioMode" reads too. For example, an entity holding 9 with "IsAudio" stored as 0 gets
    // SetAudio(false, 9).
    uint32_t audioMode = entity.GetAudioMode();
    if (ReadDword(store, nullptr, kIsAudioValue, isAudio) && isAudio)
        (void)ReadDword(store, nullptr, kAudioModeValue, audioMode);
    entity.SetAudio(isAudio, audioMode);
    ReadTimestamp(store, kAudioTimestamp, entity, &U::SetAudioTimestamp);

    int32_t serialMode = 0;
    // The serial mode is set only when read, so a missing value leaves the field unset.
    if (ReadDword(store, nullptr, kSerialModeValue, serialMode)) entity.SetSerialMode(serialMode);
    ReadTimestamp(store, kSerialModeTimestamp, entity, &U::SetSerialModeTimestamp);

    // The video values are read into a fresh record, so a missing one takes that record's default.
    TUnitVideo video;
    (void)ReadDword(store, nullptr, kAnalogFormatValue, video.AnalogFormat);
    (void)ReadDword(store, nullptr, kBrightnessValue, video.Brightness);
    (void)ReadDword(store, nullptr, kContrastValue, video.Contrast);
    (void)ReadDword(store, nullptr, kSaturationValue, video.Saturation);
    (void)ReadDword(store, nullptr, kHueValue, video.Hue);
    entity.SetUnitVideo(video);
    ReadTimestamp(store, kSaturationTimestamp, entity, &U::SetSaturationTimestamp);

    // The security values are read into a fresh record in the same way.
    TUnitSecurity security;
    (void)ReadDword(store, nullptr, kSecuritySslSupportValue, security.SecuritySSLSupport);
    (void)ReadDword(store, nullptr, kSecurityEnableSslValue, security.SecurityEnableSSL);
    (void)ReadDword(store, nullptr, kSecurityEnableTelnetValue, security.SecurityEnableTelnet);
    (void)ReadDword(store, nullptr, kSecurityEnableFwuValue, security.SecurityEnableFWU);
    (void)ReadDword(store, nullptr, kSecurityFwuPortValue, security.SecurityFWUPort);
    entity.SetSecurity(security);
    ReadTimestamp(store, kSecurityTimestamp, entity, &U::SetSecurityTimestamp);
    // The result is the device base's result alone, whatever the groups above read.
    return device;
}

// Starts the tally with SaveDevice's result. Each group whose mask bit is set is written as its
// values followed by its timestamp, and a group whose bit is clear is left in the store as it was.
bool TEntityConfigSerializer::SaveUnit(TConfigStore& store, const TUnitEntity& entity) {
    TStoreWrites writes(SaveDevice(store, entity));
    const TFieldMask& mask = entity.GetFieldMask();
    if (mask.HasUnitField()) {
        const TUnitInfo& unit = entity.GetUnit();
        writes(store.SetDword(nullptr, kUnitIpAddressValue, unit.UnitIpAddress));
        writes(store.SetDword(nullptr, kUnitLanIpAddressValue, unit.UnitLANIpAddress));
        writes(store.SetDword(nullptr, kUnitPortValue, unit.UnitPort));
        writes(store.SetDword(nullptr, kUnitFabricantValue, unit.UnitFabricant));
        writes(store.SetDword(nullptr, kUnitVersionValue, unit.UnitVersion));
        // Only the low byte is stored, matching the one-byte read in LoadUnit. For example, 0x102
        // is stored as 0x02.
        writes(store.SetDword(nullptr, kUnitConnectionTypeValue, unit.UnitConnectionType & 0xFF));
        writes(SetTimestamp(store, nullptr, kUnitTimestamp, entity.GetUnitTimestamp()));
    }
    if (mask.HasNetworkField()) {
        const TUnitNetwork& network = entity.GetNetwork();
        // Boolean fields are stored as 1 or 0 in a DWORD.
        writes(store.SetDword(nullptr, kUseDhcpValue, network.UseDHCP ? 1 : 0));
        writes(store.SetDword(nullptr, kNetworkLocalIpValue, network.NetworkLocalIp));
        writes(store.SetDword(nullptr, kNetworkDezePortValue, network.NetworkDEZEPort));
        writes(store.SetDword(nullptr, kNetworkSubnetValue, network.NetworkSubnet));
        writes(store.SetDword(nullptr, kNetworkGatewayValue, network.NetworkGateway));
        writes(SetTimestamp(store, nullptr, kNetworkTimestamp, entity.GetNetworkTimestamp()));
    }
    if (mask.HasRFField()) {
        // The flag is written whenever the group is present. The radio values are written only
        // while the link is on, and values already stored are not removed when it is off.
        writes(store.SetDword(nullptr, kIsUnitRfValue, entity.GetIsUnitRF() ? 1 : 0));
        if (entity.GetIsUnitRF()) {
            const TUnitRF& rf = entity.GetRF();
            writes(store.SetDword(nullptr, kRfChannelValue, static_cast<uint32_t>(rf.RFChannel)));
            writes(store.SetDword(nullptr, kRfBitRateValue, static_cast<uint32_t>(rf.RFBitRate)));
            writes(store.SetString(nullptr, kRfSsidValue, rf.RFSSID));
            writes(store.SetDword(nullptr, kRfWepEnableValue, rf.RFWEPEnable ? 1 : 0));
            // An empty key is written as a binary value with no bytes, replacing any key already
            // stored.
            writes(SetBytes(store, nullptr, kRfWepKeyValue, rf.RFWEPKey));
        }
        writes(SetTimestamp(store, nullptr, kRfTimestamp, entity.GetRFTimestamp()));
    }
    if (mask.HasFirmwareVersionField()) {
        writes(store.SetString(nullptr, kFirmwareVersionValue, entity.GetFirmwareVersion()));
        writes(SetTimestamp(store, nullptr, kFirmwareVersionTimestamp, entity.GetFirmwareVersionTimestamp()));
    }
    if (mask.HasProductTypeField()) {
        writes(store.SetString(nullptr, kProductTypeValue, entity.GetProductType()));
        writes(SetTimestamp(store, nullptr, kProductTypeTimestamp, entity.GetProductTypeTimestamp()));
    }
    if (mask.HasAudioField()) {
        writes(store.SetDword(nullptr, kIsAudioValue, entity.GetIsAudio() ? 1 : 0));
        // "AudioMode" follows the same rule as the radio values: written only with audio on, and
        // never removed.
        if (entity.GetIsAudio()) writes(store.SetDword(nullptr, kAudioModeValue, entity.GetAudioMode()));
        writes(SetTimestamp(store, nullptr, kAudioTimestamp, entity.GetAudioTimestamp()));
    }
    if (mask.HasSerialModeField()) {
        writes(store.SetDword(nullptr, kSerialModeValue, static_cast<uint32_t>(entity.GetSerialMode())));
        writes(SetTimestamp(store, nullptr, kSerialModeTimestamp, entity.GetSerialModeTimestamp()));
    }
    // The video group is gated by the saturation bit, and its timestamp is "SaturationTimestamp".
    if (mask.HasSaturationField()) {
        const TUnitVideo& video = entity.GetUnitVideo();
        writes(store.SetDword(nullptr, kAnalogFormatValue, video.AnalogFormat));
        writes(store.SetDword(nullptr, kBrightnessValue, video.Brightness));
        writes(store.SetDword(nullptr, kContrastValue, video.Contrast));
        writes(store.SetDword(nullptr, kSaturationValue, video.Saturation));
        writes(store.SetDword(nullptr, kHueValue, video.Hue));
        writes(SetTimestamp(store, nullptr, kSaturationTimestamp, entity.GetSaturationTimestamp()));
    }
    if (mask.HasSecurityField()) {
        const TUnitSecurity& security = entity.GetSecurity();
        writes(store.SetDword(nullptr, kSecuritySslSupportValue, security.SecuritySSLSupport ? 1 : 0));
        writes(store.SetDword(nullptr, kSecurityEnableSslValue, security.SecurityEnableSSL ? 1 : 0));
        writes(store.SetDword(nullptr, kSecurityEnableTelnetValue, security.SecurityEnableTelnet ? 1 : 0));
        writes(store.SetDword(nullptr, kSecurityEnableFwuValue, security.SecurityEnableFWU ? 1 : 0));
        writes(
            store.SetDword(nullptr, kSecurityFwuPortValue, static_cast<uint32_t>(security.SecurityFWUPort)));
        writes(SetTimestamp(store, nullptr, kSecurityTimestamp, entity.GetSecurityTimestamp()));
    }
    // Ok() reports the tally, which starts with the device base's result and adds every write made
    // above.
    return writes.Ok();
}
