#include "suma/console/block_scan.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "implementations.hpp"

namespace suma {
namespace {

bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// What the block scan takes from data, by a reference scan byte by byte: the
// numbers it takes, up to capacity, and where it must stop at the latest:
// past the blanks that follow the last number it took or where it stopped.
// scan_blocks() may stop anywhere in those blanks.
struct ExpectedScan {
    std::vector<std::int32_t> values;
    std::size_t after_last = 0;
    std::size_t stop = 0;
};

ExpectedScan reference_scan(std::string_view data, std::size_t capacity) {
    ExpectedScan taken;
    std::size_t p = 0;
    for (;;) {
        while (p < data.size() && is_blank(data[p])) ++p;
        const bool sign =
            p + 1 < data.size() && (data[p] == '+' || data[p] == '-') && is_digit(data[p + 1]);
        const std::size_t digits = sign ? p + 1 : p;
        std::size_t end = digits;
        while (end < data.size() && is_digit(data[end])) ++end;
        // No digit, cut short by the end of the data, or a block long or
        // more: the exact reader's.
        if (end == digits || end == data.size() || end - p >= 64) break;
        const std::string_view all_digits = data.substr(digits, end - digits);
        const std::string_view significant =
            all_digits.substr(std::min(all_digits.find_first_not_of('0'), all_digits.size() - 1));
        if (significant.size() > 10) break;  // beyond the range
        const std::int64_t magnitude = std::stoll(std::string(significant));
        const std::int64_t value = sign && data[p] == '-' ? -magnitude : magnitude;
        if (value < INT32_MIN || value > INT32_MAX) break;
        taken.values.push_back(static_cast<std::int32_t>(value));
        taken.after_last = p = end;
        if (taken.values.size() == capacity) break;
    }
    while (p < data.size() && is_blank(data[p])) ++p;
    taken.stop = p;
    return taken;
}

// Scans data laid out as the reader lays out its buffer: digits in the
// margin before it, which the scan must not take for part of a number, and
// the fence after it.
BlockScan scan(std::string_view data, std::vector<std::int32_t>& numbers, std::vector<char>& buffer,
               simd::Implementation implementation) {
    buffer.assign(block_scan_margin_before, '9');
    buffer.insert(buffer.end(), data.begin(), data.end());
    buffer.insert(buffer.end(), block_scan_margin_after, block_scan_fence);
    const char* const data_start = buffer.data() + block_scan_margin_before;
    return scan_blocks(data_start, data_start + data.size(), numbers, implementation);
}

// The scan of one implementation, checked against the reference scan.
class ScanBlocks : public test::ImplementationTest {
protected:
    // Checks the scan of data with room for so many numbers.
    void expect_scan(std::string_view data, std::size_t room);

    std::vector<char> buffer;
};
SUMA_TEST_EVERY_IMPLEMENTATION(ScanBlocks);

void ScanBlocks::expect_scan(std::string_view data, std::size_t room) {
    const ExpectedScan expected = reference_scan(data, room);
    {
        std::vector<std::int32_t> numbers(room, -1);
        const BlockScan actual = scan(data, numbers, buffer, implementation());
        const auto stop =
            static_cast<std::size_t>(actual.stop - (buffer.data() + block_scan_margin_before));
        const std::string where = "data \"" + std::string(data) + '"';
        ASSERT_EQ(std::vector<std::int32_t>(numbers.begin(),
                                            numbers.begin() + static_cast<long>(actual.count)),
                  expected.values)
            << where << ", room " << room;
        ASSERT_GE(stop, expected.after_last) << where;
        ASSERT_LE(stop, expected.stop) << where;
        for (std::size_t i = stop; i < expected.stop; ++i)
            ASSERT_TRUE(is_blank(data[i])) << "stopped before byte " << i << ": " << where;
    }
}

std::string random_digits(std::mt19937& generator, std::size_t length) {
    std::uniform_int_distribution<int> digit(0, 9);
    std::string digits;
    for (std::size_t i = 0; i < length; ++i) digits += static_cast<char>('0' + digit(generator));
    return digits;
}

// Blocks of generated tokens: numbers of every length, with and without a
// sign, leading zeros, values beyond the range, numbers too long, other
// bytes, between blanks of every kind or none, some runs longer than a block;
// every capacity.
TEST_P(ScanBlocks, MatchesTheReferenceScan) {
    std::mt19937 generator(59);
    std::uniform_int_distribution<int> kind(0, 19), length(1, 10), capacity(1, 80), blank_run(1, 3),
        blank_kind(0, 5), tokens(0, 90);
    const char blanks[] = {' ', '\t', '\n', '\v', '\f', '\r'};
    for (int trial = 0; trial < 20'000 && !HasFatalFailure(); ++trial) {
        std::string data;
        for (int token = tokens(generator); token > 0; --token) {
            const int k = kind(generator);
            if (k < 12) {
                data += random_digits(generator, static_cast<std::size_t>(length(generator)));
            } else if (k == 12) {
                data += std::string(1 + generator() % 55, '0') +
                        random_digits(generator, static_cast<std::size_t>(length(generator)));
            } else if (k == 13) {
                data += std::to_string(2147483648ULL + generator() % 7852516352ULL);
            } else if (k == 14) {
                data += random_digits(generator, 11 + generator() % 8);
            } else if (k == 15) {
                data += "+-"[generator() % 2];
                data += random_digits(generator, static_cast<std::size_t>(length(generator)));
                if (generator() % 4 == 0) continue;  // the next number right after it
            } else if (k == 16) {
                data += std::string(1, "x.\0\x80"[generator() % 4]);
            } else if (k == 17) {
                data += std::string(60 + generator() % 10, ' ');
            } else {
                data += "2147483647";
            }
            for (int run = blank_run(generator); run > 0; --run)
                data += blanks[blank_kind(generator)];
        }
        expect_scan(data, static_cast<std::size_t>(capacity(generator)));
    }
}

// Whole blocks of numbers of one length: 32 numbers of one digit to a block,
// and so on up to 10 digits, and zero-padded ones up to 24, at every offset
// from the start; the shortest also with every room up to that of a few
// blocks, so that the room runs out inside a full block and right at its end.
TEST_P(ScanBlocks, TakesBlocksFullOfNumbers) {
    std::mt19937 generator(61);
    for (std::size_t length = 1; length <= 24; ++length) {
        for (std::size_t offset = 0; offset < 16; ++offset) {
            std::string data(offset, ' ');
            for (int i = 0; i < 200; ++i)
                data +=
                    (length <= 10 ? random_digits(generator, length)
                                  : std::string(length - 9, '0') + random_digits(generator, 9)) +
                    " ";
            expect_scan(data, 1000);
            for (std::size_t room = 1; length <= 2 && room <= 100; ++room) expect_scan(data, room);
            if (HasFatalFailure()) return;
        }
    }
}

// Blocks full of signed numbers, '+' and '-' at random, of every length up to
// 10 digits and every offset: where a block converts its numbers together,
// each sign must go to its own number, and the first of a block's to its
// first.
TEST_P(ScanBlocks, TakesBlocksFullOfSignedNumbers) {
    std::mt19937 generator(67);
    for (std::size_t length = 1; length <= 10; ++length) {
        for (std::size_t offset = 0; offset < 16; ++offset) {
            std::string data(offset, ' ');
            for (int i = 0; i < 100; ++i) {
                data.push_back("+-"[generator() % 2]);
                data.append(random_digits(generator, length));
                if (generator() % 3 != 0) data.push_back(' ');
            }
            expect_scan(data, 1000);
            if (HasFatalFailure()) return;
        }
    }
}

// Every byte after every count of digits, up to 18, with and without a sign,
// at the start of the data and after a number; where a digit count runs past
// 16, the last 16 digits alone would read as a small number.
TEST_P(ScanBlocks, EveryByteAfterEveryDigitCount) {
    for (std::string_view digits :
         {"100000000000000005", "214748364821474836", "000000000000000007",
          "00000000000000000000000000002147483648"}) {
        for (std::string_view before : {"", "7 ", "-"}) {
            for (std::size_t count = 0; count <= digits.size(); ++count) {
                for (int byte = 0; byte < 256; ++byte) {
                    std::string data(before);
                    data.append(digits.substr(0, count))
                        .append(1, static_cast<char>(byte))
                        .append("5 6 ");
                    expect_scan(data, 8);
                    if (HasFatalFailure()) return;
                }
            }
        }
    }
}

// Numbers of a block's length and more, signed or not, from every offset in
// the block: the scan leaves each to the exact reader, however far it runs.
TEST_P(ScanBlocks, LeavesNumbersOfABlockAndMoreToTheReader) {
    for (std::size_t length : {63, 64, 65, 127, 128, 129, 200}) {
        for (std::size_t offset = 0; offset < 64; ++offset) {
            for (std::string_view sign : {"", "-", "+"}) {
                const std::string number = std::string(sign) + std::string(length, '1');
                expect_scan(std::string(offset, ' ') + number + " 5 ", 4);
                expect_scan("7 " + std::string(offset, ' ') + number + "\n", 4);
                if (HasFatalFailure()) return;
            }
        }
    }
}

}  // namespace
}  // namespace suma
