// The length of a stress run: the environment variable `name` when it holds
// a positive number, else the short default that CI runs.
#pragma once

#include <cstdlib>

namespace test_support {

inline int CyclesFromEnvironment(const char* name, int fallback) {
    const char* value = std::getenv(name);
    const int cycles = value ? std::atoi(value) : 0;
    return cycles > 0 ? cycles : fallback;
}

} // namespace test_support
