/*
 * Streams the five unit settings records field by field. Each Stream writes when bWrite is true
 * and reads otherwise, with the same call order both ways, so a read must meet the fields in the
 * order a write produced them. Most fields go through StreamField. The video adjustments, the
 * radio channel and bit rate and the firmware-update port go through StreamWordAsSigned or
 * StreamSignedAsWord instead, and the WEP key travels as a byte buffer. Every Stream returns true
 * and ignores its flags argument.
 */
#include "entities/video/unit_settings.h"

#include "core/stream_field.h"
#include "core/typed_value_variable.h"
#include "entities/values/signed_word_field.h"

bool TUnitInfo::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    // UnitIpAddress is streamed before UnitLANIpAddress although it is declared after it. The
    // stream order, not the member order, is what a reader expects, so swapping these two calls
    // would swap the addresses on the other side.
    StreamField(stream, UnitIpAddress, bWrite, 0);
    StreamField(stream, UnitLANIpAddress, bWrite, 0);
    StreamField(stream, UnitPort, bWrite, 0);
    StreamField(stream, UnitConnectionType, bWrite, 0);
    StreamField(stream, UnitFabricant, bWrite, 0);
    StreamField(stream, UnitVersion, bWrite, 0);
    return true;
}

bool TUnitNetwork::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    StreamField(stream, UseDHCP, bWrite, 0);
    StreamField(stream, NetworkLocalIp, bWrite, 0);
    StreamField(stream, NetworkDEZEPort, bWrite, 0);
    StreamField(stream, NetworkSubnet, bWrite, 0);
    StreamField(stream, NetworkGateway, bWrite, 0);
    return true;
}

bool TUnitVideo::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    StreamField(stream, AnalogFormat, bWrite, 0);
    // The four adjustments are uint32_t members but travel in the signed form (tag 6).
    StreamWordAsSigned(stream, Brightness, bWrite);
    StreamWordAsSigned(stream, Contrast, bWrite);
    StreamWordAsSigned(stream, Saturation, bWrite);
    StreamWordAsSigned(stream, Hue, bWrite);
    return true;
}

bool TUnitRF::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    // RFChannel and RFBitRate are int32_t members but travel in the unsigned word form (tag 3).
    StreamSignedAsWord(stream, RFChannel, bWrite);
    StreamSignedAsWord(stream, RFBitRate, bWrite);
    StreamField(stream, RFSSID, bWrite, 0);
    if (bWrite) {
        // On write the buffer is built over the vector's own bytes and size, so an empty key is
        // written with size 0.
        TByteBufferValue key(RFWEPKey.data(), static_cast<uint32_t>(RFWEPKey.size()));
        StreamElement(stream, key, true);
    } else {
        TByteBufferValue key;
        StreamElement(stream, key, false);
        // A read that yields no data clears the key, so a key held before the read never survives
        // it.
        if (key.GetData())
            RFWEPKey.assign(key.GetData(), key.GetData() + key.GetSize());
        else
            RFWEPKey.clear();
    }
    StreamField(stream, RFWEPEnable, bWrite, 0);
    return true;
}

bool TUnitSecurity::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    StreamField(stream, SecuritySSLSupport, bWrite, 0);
    StreamField(stream, SecurityEnableSSL, bWrite, 0);
    StreamField(stream, SecurityEnableTelnet, bWrite, 0);
    StreamField(stream, SecurityEnableFWU, bWrite, 0);
    StreamSignedAsWord(stream, SecurityFWUPort, bWrite);
    return true;
}
