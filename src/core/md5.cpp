/*
 * Computes an MD5 digest of a QString and returns it as 32 hex digits. Hash packs the UTF-16 units
 * into little-endian 32-bit words, pads them to whole 64-byte blocks, runs compress over the
 * blocks in order and prints the final state. Each unit takes one byte position, so the digest
 * equals that of the Latin-1 bytes as long as no unit exceeds 0xFF.
 */
#include <vexilon/core/md5.h>

#include <array>
#include <vector>

namespace vexilon::core {

namespace {

constexpr std::array<quint32, 64> kSine = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

constexpr std::array<int, 64> kShift = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                        5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                        4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                        6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// c must lie in 1..31: with 0 the right shift would be by 32, which C++ leaves undefined. The
// entries of kShift stay within 4..23.
constexpr quint32 rotl(quint32 x, int c) { return (x << c) | (x >> (32 - c)); }

// Mixes one block into state; block must point to 16 readable words.
void compress(std::array<quint32, 4>& state, const quint32* block) {
    quint32 a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        quint32 f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            // Each round reads the 16 words in another order: here i = 16 takes word 1, i = 17
            // word 6 and i = 18 word 11.
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        // Unsigned sums wrap modulo 2^32, as MD5 requires. The old b is used here, before the four
        // values move along.
        const quint32 next = b + rotl(a + f + kSine[i] + block[g], kShift[i]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    // Added to the incoming state rather than stored over it, so a block's result depends on the
    // blocks before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

}  // namespace

QString MD5::Hash(const QString& text) {
    const qsizetype n = text.size();
    // Leaves room for the 0x80 marker and the 8-byte length: n = 55 still fits one block, n = 56
    // needs two.
    const qsizetype blocks = (n + 8) / 64 + 1;
    std::vector<quint32> words(static_cast<size_t>(blocks * 16), 0);
    for (qsizetype i = 0; i < n; ++i) {
        // Shifted and cut to 32 bits: a unit above 0xFF spills its high byte into the next
        // byte of the word, or loses it at the word's last byte.
        const quint32 unit = text.at(i).unicode();
        words[static_cast<size_t>(i / 4)] |= static_cast<quint32>(unit << (8 * (i % 4)));
    }
    // The marker goes right behind the last unit: for n = 5 it is byte 1 of word 1.
    words[static_cast<size_t>(n / 4)] |= 0x80u << (8 * (n % 4));
    // The length in bits, one byte per code unit (texts are far below 2^29 units).
    words[static_cast<size_t>(blocks * 16 - 2)] = static_cast<quint32>(n * 8);

    std::array<quint32, 4> state = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    for (qsizetype k = 0; k < blocks; ++k) compress(state, words.data() + k * 16);

    QString out;
    out.reserve(32);
    for (quint32 w : state) {
        for (int byte = 0; byte < 4; ++byte) {
            // Low byte first: the word 0x67452301 is printed from the byte 01 up to 67.
            const quint32 v = (w >> (8 * byte)) & 0xff;
            out.append(QLatin1Char(hex_chr[v >> 4]));
            out.append(QLatin1Char(hex_chr[v & 0xf]));
        }
    }
    return out;
}

}  // namespace vexilon::core
