/*
 * Turns hand-written byte dumps into vectors, prints vectors back as hex, joins them and cuts them
 * into random pieces. Nothing is kept between calls, so the functions chain freely: hex() and
 * concat() build a message, randomSplits() breaks it up, and joining the pieces in order gives the
 * input again.
 */
#pragma once
// Helpers shared by the protocol tests.

#include <cctype>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace testutil {

using Bytes = std::vector<std::uint8_t>;

// "02 00 03 'abc' ..." : hex bytes separated by blanks, and quoted ASCII text.
inline Bytes hex(std::string_view s)
{
    Bytes out;
    std::size_t i = 0;
    // Letters of either case map to 10..15: 'F' gives 'f' - 'a' + 10 = 15.
    auto nibble = [](char c) {
        return static_cast<std::uint8_t>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                                                                                      : std::tolower(c) - 'a' + 10);
    };
    while (i < s.size()) {
        const char c = s[i];
        if (c == ' ' || c == '\n' || c == '|') {
            ++i;
        } else if (c == '\'') {
            const std::size_t end = s.find('\'', i + 1);
            for (std::size_t k = i + 1; k < end; ++k)
                out.push_back(static_cast<std::uint8_t>(s[k]));
            i = end + 1;
        } else {
            // The two digits of a byte must be adjacent: "4f" gives (4 << 4) | 15 = 0x4f.
            out.push_back(static_cast<std::uint8_t>((nibble(s[i]) << 4) | nibble(s[i + 1])));
            i += 2;
        }
    }
    return out;
}

inline std::string toHex(const Bytes& b)
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (i)
            s += ' ';
        s += digits[b[i] >> 4];
        s += digits[b[i] & 15];
    }
    return s;
}

inline Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Cuts input into pieces of random length (1..maxPiece), reproducibly.
inline std::vector<Bytes> randomSplits(const Bytes& input, std::uint32_t seed, std::size_t maxPiece)
{
    std::mt19937 rng(seed);
    // maxPiece must be at least 1, or the range would be empty.
    std::uniform_int_distribution<std::size_t> len(1, maxPiece);
    std::vector<Bytes> pieces;
    std::size_t pos = 0;
    while (pos < input.size()) {
        // The last piece is cut to what is left: 10 bytes with lengths 4, 4, 4 give pieces of 4, 4
        // and 2.
        const std::size_t n = std::min(len(rng), input.size() - pos);
        pieces.emplace_back(input.begin() + static_cast<std::ptrdiff_t>(pos),
                            input.begin() + static_cast<std::ptrdiff_t>(pos + n));
        pos += n;
    }
    return pieces;
}

}  // namespace testutil
