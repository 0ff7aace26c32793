// Test helpers for the stored layouts of the video, PTZ, audio, unit and archive-schedule classes: dump
// lines of compressions and schedule items (single values and stream messages: device_layout_test_support.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "entities/video/video_entities_test_support.h"
#include "persistence/layouts/device_layout_test_support.h"

namespace video_layout_test {

using namespace device_layout_test;

// The companion timestamp of the full entities' group numbered n.
inline std::string Stamped(const std::string& name, int n) {
    return Binary(name, streamable_test::Ticks(Stamp(n)));
}

inline std::vector<std::string> CompressionValues(const TVideoCompression& c) {
    return {Dword("BlockRefresh", c.GetBlockRefresh()),     Dword("FrameRate", c.GetFrameRate()),
            Dword("OverlayRate", c.GetOverlayRate()),       Dword("Format", c.GetFormat()),
            Dword("Quantization", c.GetQuantization()),     Dword("Bitrate", c.GetBitrate()),
            Dword("BitrateControl", c.GetBitrateControl()), Dword("InputFilter", c.GetInputFilter())};
}

inline std::vector<std::string> ItemValues(const TScheduleItem& item) {
    std::vector<std::string> values = CompressionValues(item.Compression);
    for (std::string line :
         {DateValue("StartTime", item.StartTime), DateValue("StopTime", item.StopTime),
          Dword("PeriodType", item.PeriodType), Dword("Weekly", item.Weekly),
          DateValue("PonctualDate", item.PonctualDate), Dword("ArchiveMode", item.ArchiveMode)})
        values.push_back(line);
    return values;
}

// A folder block holding values, each line indented below "[name]" by depth levels.
inline std::string FolderBlock(const std::string& name, const std::vector<std::string>& values,
                               int depth = 0) {
    const std::string indent(2 * static_cast<size_t>(depth), ' ');
    std::string block = indent + "[" + name + "]\n";
    std::string inner = Layout({values});
    size_t start = 0;
    while (start < inner.size()) {
        const size_t end = inner.find('\n', start);
        block += indent + "  " + inner.substr(start, end - start + 1);
        start = end + 1;
    }
    return block;
}

}  // namespace video_layout_test
