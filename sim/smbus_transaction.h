// One transaction as a host controller model carried it out, for the logs
// that tests read.
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

struct SmbusTransaction {
    enum class Kind : uint8_t { ByteData, WordData, Block, I2cRead, I2cWrite, Other };
    Kind kind;
    uint8_t address;           // on the wire, bit 0 = read
    uint8_t command;           // the command (register) byte
    std::vector<uint8_t> data; // bytes moved (written or read)
    uint8_t finalStatus;       // the controller's status bits at the end
    uint64_t startUs, endUs;
};

} // namespace sim
