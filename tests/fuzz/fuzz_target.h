// The fuzz targets: each is a plain function of one input, run by libFuzzer
// in the fuzz build and by the replay test in every ordinary build (over its
// seeds and every input that once found a fault). A target checks its
// oracle with FUZZ_CHECK; a broken one throws FuzzFailure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace fuzz {

using Bytes = std::vector<uint8_t>;

struct FuzzFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void Fail(const char* file, int line, const std::string& what);

#define FUZZ_CHECK(cond, what)                                                                               \
    do {                                                                                                     \
        if (!(cond))                                                                                         \
            ::fuzz::Fail(__FILE__, __LINE__, std::string(#cond) + ": " + (what));                            \
    } while (0)

struct Seed {
    std::string name;
    Bytes bytes;
};

struct Target {
    const char* name;
    void (*run)(const uint8_t* data, size_t size);
    std::vector<Seed> (*seeds)();
    // Run once after the last input where the process ends orderly (the
    // replay test): the checks that only an ending can make. May be null.
    void (*finish)();
};

const std::vector<Target>& AllTargets();
const Target* FindTarget(const std::string& name);

// Reads an input front to back; past its end every read gives 0.
class InputReader {
public:
    InputReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint16_t Word() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
    uint32_t Dword() { return static_cast<uint32_t>(Word() | static_cast<uint32_t>(Word()) << 16); }
    bool AtEnd() const { return pos_ >= size_; }
    size_t Left() const { return pos_ < size_ ? size_ - pos_ : 0; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// The targets.
void EdidListsTarget(const uint8_t* data, size_t size);
void EdidReaderTarget(const uint8_t* data, size_t size);
void RegisterMapTarget(const uint8_t* data, size_t size);
void RegFileTarget(const uint8_t* data, size_t size);
void DriverIoctlIchTarget(const uint8_t* data, size_t size);
void DriverIoctlSchTarget(const uint8_t* data, size_t size);
void FinishDriverIoctl();

// Seeds: the real monitors' EDIDs and the project's EDID fixtures, each as
// its raw bytes.
std::vector<Seed> EdidSeeds();
std::vector<Seed> EdidListsSeeds();
std::vector<Seed> EdidReaderSeeds();
std::vector<Seed> RegisterMapSeeds();
std::vector<Seed> RegFileSeeds();
std::vector<Seed> DriverIoctlSeeds();

} // namespace fuzz
