// The settings records of a unit entity: how the unit is reached (TUnitInfo), its own IP configuration,
// its analog video adjustments, its radio link and its security switches. Records whose fields are the
// interface; each streams its values as the unit's stream form lays them out (the radio link without
// the flag that says whether it exists). One thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "core/guid.h"
#include "core/string_ex.h"

class TTypedStream;

struct TUnitInfo {
    // IPv4 addresses.
    uint32_t UnitLANIpAddress = 0;
    uint32_t UnitIpAddress = 0;
    uint16_t UnitPort = 0;
    uint32_t UnitConnectionType = 0;
    // Copied with the record, never streamed or stored.
    TGuid UnitGuid;
    uint16_t UnitFabricant = 0;
    uint16_t UnitVersion = 0;

    // UnitIpAddress before UnitLANIpAddress (tag 3), UnitPort (tag 2), UnitConnectionType (tag 3),
    // UnitFabricant, UnitVersion (tag 2).
    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags);
};

struct TUnitNetwork {
    bool UseDHCP = false;
    uint32_t NetworkLocalIp = 0;
    uint32_t NetworkDEZEPort = 0;
    uint32_t NetworkSubnet = 0xFFFFFF00;
    uint32_t NetworkGateway = 0;

    // UseDHCP (tag 12), then the four numbers (tag 3).
    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags);
};

struct TUnitVideo {
    uint32_t AnalogFormat = 0;
    uint32_t Brightness = 0;
    uint32_t Contrast = 0;
    uint32_t Saturation = 0;
    uint32_t Hue = 0;

    // AnalogFormat (tag 3), then Brightness, Contrast, Saturation, Hue (tag 6).
    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags);
};

struct TUnitRF {
    int32_t RFChannel = 1;
    int32_t RFBitRate = 1;
    TStringEx RFSSID;
    // Kept, streamed and stored as given: peers and stores read it as it is.
    std::vector<uint8_t> RFWEPKey;
    bool RFWEPEnable = false;

    // RFChannel, RFBitRate (tag 3), RFSSID (tag 15), RFWEPKey (tag 11; a read replaces it), RFWEPEnable
    // (tag 12).
    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags);
};

struct TUnitSecurity {
    bool SecuritySSLSupport = false;
    bool SecurityEnableSSL = false;
    bool SecurityEnableTelnet = false;
    bool SecurityEnableFWU = false;
    int32_t SecurityFWUPort = 0;

    // The four flags (tag 12), then SecurityFWUPort (tag 3).
    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags);
};
