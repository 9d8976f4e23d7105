#pragma once

#include <cstdint>

// A fixed-seed pseudo-random sequence (splitmix64). The standard distributions are left alone on
// purpose: their output differs between standard libraries, and the trees must not.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }

    // A value in [0, bound); the modulo bias is far below anything the benchmark can see.
    std::uint64_t below(std::uint64_t bound) { return next() % bound; }

    // A value in [low, high].
    std::uint64_t between(std::uint64_t low, std::uint64_t high) { return low + below(high - low + 1); }

    // True with the given chance in percent.
    bool percent(std::uint64_t chance) { return below(100) < chance; }

private:
    std::uint64_t state_;
};
