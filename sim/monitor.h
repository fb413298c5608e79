// A monitor as the DE6718 sees it on one of its connectors: the EDID EEPROM
// behind the display data channel, the HDMI hot-plug line and the analog
// load it puts on the VGA DAC.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

namespace sim {

enum class Connector : uint8_t { Hdmi, Vga };

struct Monitor {
    // The EEPROM contents: 128 bytes (base block) or 256 (base and one
    // extension). The EEPROM answers word offsets 0-255 and wraps at its size.
    std::vector<uint8_t> edid;
    // False: nothing acknowledges on the display data channel.
    bool answersDdc = true;
    // Page 1 register 0x7C after a load-sense pulse, when on the VGA connector.
    uint8_t loadSense = 0x54;
    // Page 1 register 0x26 after a hot-plug query, when on the HDMI connector.
    uint8_t hotPlugState = 0x81;

    static Monitor WithEdid(std::vector<uint8_t> bytes) {
        if (bytes.empty() || bytes.size() % 128 != 0 || bytes.size() > 256)
            throw std::invalid_argument("a monitor's EDID is 128 or 256 bytes");
        Monitor m;
        m.edid = std::move(bytes);
        return m;
    }

    // Attached, but its display data channel never acknowledges.
    static Monitor Silent() {
        Monitor m;
        m.answersDdc = false;
        return m;
    }

    // The byte the EEPROM returns at a word offset.
    uint8_t EdidByte(uint32_t offset) const { return edid.empty() ? 0xFF : edid[offset % edid.size()]; }
};

} // namespace sim
