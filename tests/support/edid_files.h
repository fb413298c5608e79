// EDID test data read from files: the project's own fixtures
// (tests/fixtures/edid/*.hex, commented hex) and the corpus of real
// monitors' EDIDs. Needs nothing of the simulated machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

struct EdidFixture {
    std::string name;
    std::vector<uint8_t> bytes;
    // 16-byte blocks that the DDC engine never finishes ("@never-ready n").
    std::vector<uint8_t> neverReadyBlocks;
};

// Parses commented hex: '#' starts a comment, '@' lines are directives.
// Throws std::runtime_error on anything else that is not a hex byte.
EdidFixture ParseEdidHex(const std::string& name, const std::string& text);
// Loads tests/fixtures/edid/<name>.hex.
EdidFixture LoadEdidFixture(const std::string& name);

// The corpus of real EDIDs; empty when the corpus is not on this machine.
std::vector<std::string> CorpusEdidFiles();
std::vector<uint8_t> LoadCorpusEdid(const std::string& file);

} // namespace test_support
