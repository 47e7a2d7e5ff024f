// The reading and writing layer against the platform's own stdio: the
// number scanner against fscanf and sscanf, the writer against snprintf,
// over random values and tokens (the odd forms, subnormals, huge exponents,
// long digit strings), with tokens split across the reader's refills and
// inputs that end, or fail, inside a token.
#include <gtest/gtest.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "channel.h"
#include "drawing.h"
#include "numbers.h"
#include "output.h"

namespace {

// What one conversion did: converted or not, the value's bits, the bytes
// consumed, and the stream's end and error indicators afterwards.
struct Scan {
    bool converted = false;
    uint64_t bits = 0;
    long consumed = 0;
    bool at_end = false, failed = false;

    bool operator==(const Scan&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Scan& s)
{
    return os << (s.converted ? "converted " : "failed ") << std::hexfloat
              << std::bit_cast<double>(s.bits) << std::defaultfloat << " consumed " << s.consumed
              << (s.at_end ? " at end" : "") << (s.failed ? " failed" : "");
}

// `text` given in pieces of at most `piece` bytes (so that tokens cross
// the reader's refills), then the end, or a failure with EIO when asked.
// It feeds both the platform's stream and the layer's input.
struct Pieces {
    std::string text;
    size_t piece, at = 0;
    bool fail_at_end;
    // Pieces of sizes that vary from 1 to `piece`, so that a short piece
    // leaves bytes of a longer one behind it in the reader's buffer.
    bool varied = false;
};

ssize_t read_pieces(void* context, char* buffer, size_t size)
{
    auto& p = *static_cast<Pieces*>(context);
    if (p.at == p.text.size() && p.fail_at_end) {
        errno = EIO;
        return -1;
    }
    const size_t piece = p.varied ? 1 + (p.at * 7919 + 13) % p.piece : p.piece;
    size_t n = std::min({size, piece, p.text.size() - p.at});
    std::memcpy(buffer, p.text.data() + p.at, n);
    p.at += n;
    return static_cast<ssize_t>(n);
}

// The platform: fscanf with `format` ("%lf" or "%ld").
Scan platform(const std::string& text, const char* format, bool fail_at_end)
{
    Pieces pieces{text, SIZE_MAX, 0, fail_at_end};
    cookie_io_functions_t io{};
    io.read = read_pieces;
    std::FILE* f = fopencookie(&pieces, "r", io);
    Scan s;
    double d = 0;
    long l = 0;
    if (format[1] == 'l' && format[2] == 'f') {
        s.converted = std::fscanf(f, format, &d) == 1;
        s.bits = s.converted ? std::bit_cast<uint64_t>(d) : 0;
    } else {
        s.converted = std::fscanf(f, format, &l) == 1;
        s.bits = s.converted ? static_cast<uint64_t>(l) : 0;
    }
    // What the stream read and did not give back: the bytes it took from
    // the cookie, less those still buffered.
    s.at_end = std::feof(f) != 0;
    s.failed = std::ferror(f) != 0;
    int c;
    long left = 0;
    std::clearerr(f);
    while ((c = std::getc(f)) != EOF)
        ++left;
    s.consumed = static_cast<long>(text.size()) - left;
    std::fclose(f);
    return s;
}

// The layer: read_real or read_long over the same text.
Scan layer(const std::string& text, bool real, size_t piece, bool fail_at_end)
{
    Pieces pieces{text, piece, 0, fail_at_end};
    zwm::Input in(zwm::Source{-1, read_pieces, &pieces});
    Scan s;
    if (real) {
        double d = 0;
        s.converted = zwm::read_real(in, d);
        s.bits = s.converted ? std::bit_cast<uint64_t>(d) : 0;
    } else {
        long l = 0;
        s.converted = zwm::read_long(in, l);
        s.bits = s.converted ? static_cast<uint64_t>(l) : 0;
    }
    s.consumed = static_cast<long>(pieces.at - in.available());
    s.at_end = in.at_end;
    s.failed = in.failed;
    return s;
}

// Random number tokens, weighted toward the forms where scanners go wrong.
class Tokens {
public:
    explicit Tokens(uint64_t seed) : random_(seed) {}

    std::string next()
    {
        std::string t;
        switch (pick(14)) {
        case 0: t = odd_form(); break;
        case 1:
            t = digits(1 + pick(3)) + "e" + sign() + digits(3 + pick(3));
            break;  // huge exponents
        case 2: t = "0." + std::string(pick(330), '0') + digits(1 + pick(20)); break;  // subnormals
        case 3: t = digits(1 + pick(1200)); break;  // long digit strings
        case 4: t = digits(1 + pick(20)) + "." + digits(pick(800)) + "e-" + digits(3); break;
        case 5:
            t = "0x" + hex_digits(pick(20)) + (pick(2) ? "." + hex_digits(pick(20)) : "") +
                (pick(2) ? "p" + sign() + digits(1 + pick(4)) : "");
            break;
        case 6: t = printed_double("%.17g"); break;
        case 7: t = printed_double("%g"); break;
        case 8: t = printed_double("%a"); break;
        case 9: t = halfway(); break;
        case 10: {  // 15 to 19 digits with a point: mantissas beyond 2^53
            const size_t n = 15 + pick(5), point = pick(n + 1);
            t = digits(n);
            t.insert(point, ".");
            break;
        }
        default:
            t = sign() + digits(pick(8)) + (pick(2) ? "." : "") + digits(pick(8)) +
                (pick(3) == 0 ? "e" + sign() + digits(pick(4)) : "");
            break;
        }
        if (pick(3) == 0)
            t = std::string(1, " \t\n\v\f\r"[pick(6)]) + t;
        return (pick(2) ? sign() : "") + t;
    }

    // What follows a token: nothing (the input ends inside or right after
    // it), a line end, a separator, or a character that could continue it.
    std::string tail()
    {
        static const char* const tails[] = {"",  "\n", " ", ":", "x", "e", "E5", ".",
                                            "-", "p3", "0", "]", "#", "n", "i"};
        return tails[pick(sizeof tails / sizeof *tails)];
    }

    size_t pick(size_t n) { return static_cast<size_t>(random_() % n); }

private:
    std::string sign() { return std::string(pick(3) == 0 ? "-" : pick(2) ? "+" : ""); }

    std::string digits(size_t n)
    {
        std::string s;
        for (size_t i = 0; i < n; ++i)
            s += static_cast<char>('0' + pick(10));
        return s;
    }

    std::string hex_digits(size_t n)
    {
        std::string s;
        for (size_t i = 0; i < n; ++i)
            s += "0123456789abcdefABCDEF"[pick(22)];
        return s;
    }

    std::string odd_form()
    {
        static const char* const forms[] = {"1e",
                                            "1ex",
                                            "-.e1",
                                            "0x",
                                            "--5",
                                            ".",
                                            "-.",
                                            "nan",
                                            "NaN(1)",
                                            "nax",
                                            "inf",
                                            "INFINITY",
                                            "infinit",
                                            "infinityx",
                                            "infx",
                                            "-0x",
                                            "0x.",
                                            "0xp1",
                                            "0x.p1",
                                            "0x1p",
                                            "1e+",
                                            "e5",
                                            "0e",
                                            "00x1",
                                            "0X1P3",
                                            "1.e5",
                                            ".5",
                                            "+",
                                            "-",
                                            "0.",
                                            "1e-400",
                                            "1e400",
                                            "0x1p-1075",
                                            "0x1p-1074",
                                            "0x1.fffffffffffff8p1023",
                                            "0x1.fffffffffffff7ffp1023",
                                            "4.9e-324",
                                            "2.4703282292062327e-324",
                                            "2.4703282292062328e-324",
                                            "1.7976931348623158e308",
                                            "1.7976931348623159e308",
                                            "2.2250738585072011e-308",
                                            "0x0.0000000000001p-1022",
                                            "0x.00000000000008p-1022",
                                            "9007199254740993",
                                            "1e23",
                                            "8.98846567431158e307"};
        return forms[pick(sizeof forms / sizeof *forms)];
    }

    std::string printed_double(const char* format)
    {
        double d = std::bit_cast<double>(random_());
        if (!std::isfinite(d))
            d = 1.5;
        char text[64];
        std::snprintf(text, sizeof text, format, d);
        return text;
    }

    // A value halfway between two neighbouring doubles, written out in full,
    // and a digit beside it: the hardest case of correct rounding.
    std::string halfway()
    {
        double d =
            std::ldexp(static_cast<double>(random_() >> 11), static_cast<int>(pick(60)) - 30);
        double next = std::nextafter(d, INFINITY);
        char text[1100];
        std::snprintf(text, sizeof text, "%.800Lf", (static_cast<long double>(d) + next) / 2);
        std::string s = text;
        s.erase(s.find_last_not_of('0') + 1);
        if (pick(2))
            s += pick(2) ? "1" : "0000001";
        return s;
    }

    std::mt19937_64 random_;
};

// How many times the random differential tests run their rounds: the
// environment's ZWM_NUMBER_ROUNDS, for long runs by hand; 1 by default.
int rounds()
{
    const char* n = std::getenv("ZWM_NUMBER_ROUNDS");
    return n != nullptr && std::atoi(n) > 0 ? std::atoi(n) : 1;
}

TEST(Scanner, ReadsRealsAsFscanfDoes)
{
    Tokens tokens(20261220);
    for (int i = 0; i < 60000 * rounds(); ++i) {
        const std::string text = tokens.next() + tokens.tail();
        const bool fail_at_end = tokens.pick(8) == 0;
        const size_t piece = tokens.pick(4) == 0 ? 1 + tokens.pick(7) : 1 << 20;
        const Scan expected = platform(text, "%lf", fail_at_end);
        const Scan actual = layer(text, true, piece, fail_at_end);
        ASSERT_EQ(expected, actual) << "text \"" << text << "\", pieces of " << piece
                                    << (fail_at_end ? ", failing at the end" : "");
    }
}

TEST(Scanner, ReadsIntegersAsFscanfDoes)
{
    Tokens tokens(7);
    for (int i = 0; i < 30000 * rounds(); ++i) {
        std::string text = tokens.next() + tokens.tail();
        if (tokens.pick(4) == 0)
            text = std::to_string(static_cast<long>(tokens.pick(1u << 31)) - (1l << 30)) +
                   tokens.tail();
        const bool fail_at_end = tokens.pick(8) == 0;
        const size_t piece = tokens.pick(4) == 0 ? 1 + tokens.pick(7) : 1 << 20;
        const Scan expected = platform(text, "%ld", fail_at_end);
        const Scan actual = layer(text, false, piece, fail_at_end);
        ASSERT_EQ(expected, actual) << "text \"" << text << "\", pieces of " << piece;
    }
}

// Random numbers as sizes and counts; where size_t has 32 bits, the low
// bits of each.
struct RandomSizes {
    std::mt19937_64 engine;
    size_t operator()() { return static_cast<size_t>(engine()); }
};

TEST(Scanner, ReadsRecordsAsFscanfDoes)
{
    // Long texts of records, "%lf %lf %d" one after the other as the
    // drawings hold them, most of them plain, some odd, so that every
    // number meets the reader's fast paths at every place in its window
    // and across its refills.
    Tokens tokens(2026);
    RandomSizes random{std::mt19937_64(5)};
    for (int i = 0; i < 300 * rounds(); ++i) {
        std::string text;
        const int records = 1 + static_cast<int>(random() % 300);
        for (int r = 0; r < records; ++r) {
            for (int k = 0; k < 2; ++k) {
                char number[64];
                if (random() % 8 == 0) {
                    text += tokens.next();
                } else {
                    const double x = (static_cast<double>(random() % 4000001) - 2000000) / 1e6;
                    const int places = static_cast<int>(random() % 9);
                    if (random() % 2)
                        std::snprintf(number, sizeof number, "%g", x);
                    else
                        std::snprintf(number, sizeof number, "%.*f", places, x);
                    text += number;
                }
                text += " \n\t"[random() % 3];
            }
            text += std::to_string(static_cast<long>(random() % 40) - 5);
            text += random() % 50 == 0 ? tokens.tail() : "\n";
        }
        const size_t piece = random() % 3 == 0 ? 1 + random() % 40 : SIZE_MAX;
        const bool fail_at_end = random() % 8 == 0;

        Pieces expected_pieces{text, SIZE_MAX, 0, fail_at_end};
        cookie_io_functions_t io{};
        io.read = read_pieces;
        std::FILE* f = fopencookie(&expected_pieces, "r", io);
        Pieces actual_pieces{text, piece, 0, fail_at_end};
        zwm::Input in(zwm::Source{-1, read_pieces, &actual_pieces});
        long consumed = 0;
        for (int field = 0;; ++field) {
            const bool real = field % 3 != 2;
            double d = 0, e = 0;
            long l = 0, m = 0;
            int n = 0;
            const bool expected =
                real ? std::fscanf(f, "%lf%n", &d, &n) == 1 : std::fscanf(f, "%ld%n", &l, &n) == 1;
            const bool actual = real ? zwm::read_real(in, e) : zwm::read_long(in, m);
            ASSERT_EQ(expected, actual) << "field " << field << " of \"" << text << "\"";
            if (!expected)
                break;
            consumed += n;
            ASSERT_EQ(real ? std::bit_cast<uint64_t>(d) : static_cast<uint64_t>(l),
                      real ? std::bit_cast<uint64_t>(e) : static_cast<uint64_t>(m))
                << "field " << field << " of \"" << text << "\"";
            ASSERT_EQ(consumed, static_cast<long>(actual_pieces.at - in.available()))
                << "field " << field << " of \"" << text << "\"";
        }
        EXPECT_EQ(std::feof(f) != 0, in.at_end);
        EXPECT_EQ(std::ferror(f) != 0, in.failed);
        std::fclose(f);
    }
}

// A drawing's text of records, most in its own shapes ("%g %g %d", an
// empty line before a move, values of the drawing's square, colours of
// one or two digits), the rest varied where the record reader's short form
// ends: more white space, more digits, signs, exponents, colours beyond
// four digits and beyond 16 bits, odd tokens, numbers followed by what
// could continue them, and texts that end inside a record.
std::string drawing_records(Tokens& tokens, RandomSizes& random, int records)
{
    std::string text;
    for (int r = 0; r < records; ++r) {
        const bool odd = random() % 4 == 0;
        const long colour = odd ? (random() % 2 ? static_cast<long>(random() % 70000) - 35000
                                                : static_cast<long>(random() % 12000))
                                : static_cast<long>(random() % 10);
        if (colour == 0 || (odd && random() % 4 == 0))
            text += odd ? std::string(random() % 6, "\n \t\v\f\r"[random() % 6]) : "\n";
        for (int k = 0; k < 2; ++k) {
            char number[64];
            if (odd && random() % 6 == 0) {
                text += tokens.next();
            } else {
                const double x = (static_cast<double>(random() % 2000001) - 1000000) / 1e6;
                if (!odd || random() % 2)
                    std::snprintf(number, sizeof number, "%g", x);
                else
                    std::snprintf(number, sizeof number, "%.*f", static_cast<int>(random() % 10),
                                  x * std::pow(10.0, static_cast<double>(random() % 9)));
                text += odd && random() % 8 == 0 ? "+" : "";
                text += number;
            }
            if (odd && random() % 6 == 0)
                text += tokens.tail();
            text += odd ? std::string(random() % 7, " \n\t"[random() % 3]) : " ";
        }
        text += odd && random() % 8 == 0 ? "+" : "";
        text += std::to_string(colour);
        text += odd && random() % 8 == 0 ? tokens.tail() : "\n";
    }
    return text;
}

TEST(Scanner, ReadsWholeRecordsAsFscanfDoes)
{
    // read_record_numbers against "%lf", "%lf" and "%ld" (within 16 bits),
    // record by record: the same records read, the same values, the same
    // bytes consumed after each, also after the record that fails; with
    // windows of every size, so that records meet the window's end at
    // every place. Every other text is read by the drawing reader that
    // keeps the coordinates' text too, which must be the bytes each "%lf"
    // consumed after the white space before it.
    Tokens tokens(1220);
    RandomSizes random{std::mt19937_64(18)};
    for (int i = 0; i < 300 * rounds(); ++i) {
        const std::string text =
            drawing_records(tokens, random, 1 + static_cast<int>(random() % 400));
        const size_t piece = random() % 3 == 0 ? 1 + random() % 100 : 1 << 20;
        const size_t block = random() % 2 ? zwm::input_block : 1 + random() % 300;
        const bool fail_at_end = random() % 8 == 0;

        Pieces expected_pieces{text, SIZE_MAX, 0, fail_at_end};
        cookie_io_functions_t io{};
        io.read = read_pieces;
        std::FILE* f = fopencookie(&expected_pieces, "r", io);
        Pieces actual_pieces{text, piece, 0, fail_at_end, true};
        zwm::Input in(zwm::Source{-1, read_pieces, &actual_pieces}, block);
        long consumed = 0;
        for (int record = 0;; ++record) {
            double ex = 0, ey = 0;
            long ec = 0;
            std::string expected_text[2];
            // The fields converted, as the drawing reader's three calls convert them.
            int fields = 0;
            for (int n = 0, start = 0; fields < 3; ++fields, consumed += n) {
                const bool converted = fields < 2 ? std::fscanf(f, " %n%lf%n", &start,
                                                                fields == 0 ? &ex : &ey, &n) == 1
                                                  : std::fscanf(f, "%ld%n", &ec, &n) == 1 &&
                                                        ec >= INT16_MIN && ec <= INT16_MAX;
                if (!converted)
                    break;
                if (fields < 2)
                    expected_text[fields] = text.substr(static_cast<size_t>(consumed + start),
                                                        static_cast<size_t>(n - start));
            }
            double ax = 0, ay = 0;
            int16_t ac = 0;
            const bool keeps_text = i % 2 != 0;
            zwm::CoordinateRecord r;
            zwm::RecordText actual_text;
            const bool actual = keeps_text ? zwm::read_coordinate_record(in, r, actual_text)
                                           : zwm::read_record_numbers(in, ax, ay, ac);
            if (keeps_text) {
                ax = r.x;
                ay = r.y;
                ac = r.colour;
            }
            auto where = [&] {
                return "record " + std::to_string(record) + " of \"" + text + "\", pieces of " +
                       std::to_string(piece) + ", a block of " + std::to_string(block);
            };
            ASSERT_EQ(fields == 3, actual) << where();
            if (fields > 0) {
                ASSERT_EQ(std::bit_cast<uint64_t>(ex), std::bit_cast<uint64_t>(ax)) << where();
            }
            if (fields > 1) {
                ASSERT_EQ(std::bit_cast<uint64_t>(ey), std::bit_cast<uint64_t>(ay)) << where();
            }
            if (fields == 3) {
                ASSERT_EQ(ec, ac) << where();
                if (keeps_text) {
                    ASSERT_EQ(expected_text[0], actual_text.x) << where();
                    ASSERT_EQ(expected_text[1], actual_text.y) << where();
                }
                ASSERT_EQ(consumed, static_cast<long>(actual_pieces.at - in.available()))
                    << where();
                continue;
            }
            // The bytes the stream took and did not give back.
            const bool at_end = std::feof(f) != 0, failed = std::ferror(f) != 0;
            std::clearerr(f);
            long left = 0;
            while (std::getc(f) != EOF)
                ++left;
            EXPECT_EQ(static_cast<long>(text.size()) - left,
                      static_cast<long>(actual_pieces.at - in.available()))
                << where();
            EXPECT_EQ(at_end, in.at_end) << where();
            EXPECT_EQ(failed, in.failed) << where();
            break;
        }
        std::fclose(f);
    }
}

TEST(Scanner, OddFormsConsumeWhatFscanfConsumes)
{
    // The forms this platform's fscanf is known to treat oddly, spelled out.
    struct Odd {
        const char* text;
        bool converted;
        long consumed;
    };
    const Odd odd[] = {{"1e", true, 2},   {"1ex", true, 2},  {"-.e1", false, 2}, {"0x", false, 2},
                       {"--5", false, 1}, {"-0x", false, 3}, {"0x.", true, 3},   {"e5", false, 0},
                       {"nax", false, 3}, {"infx", true, 3}};
    for (const Odd& o : odd) {
        const Scan s = layer(o.text, true, 1 << 20, false);
        EXPECT_EQ(o.converted, s.converted) << o.text;
        EXPECT_EQ(o.consumed, s.consumed) << o.text;
    }
}

TEST(Scanner, ALongNumberNeedsNoMoreMemoryThanAShortOne)
{
    // Sixteen million digits: the value of 0.333... and the next byte left.
    std::string text = "0." + std::string(16'000'000, '3') + "x";
    const Scan s = layer(text, true, 1 << 20, false);
    EXPECT_TRUE(s.converted);
    EXPECT_EQ(std::bit_cast<uint64_t>(1.0 / 3), s.bits);
    EXPECT_EQ(static_cast<long>(text.size()) - 1, s.consumed);
}

TEST(Scanner, RangesAsSscanfReadsThem)
{
    Tokens tokens(99);
    const char* const shapes[] = {"x_range=[%s:%s]",
                                  "x_range=[%s:%s",
                                  "x_range=[%s :%s]",
                                  "x_range=[ %s: %s]",
                                  "x_range=%s:%s]",
                                  "x_range =[%s:%s]",
                                  "# n=3 x_range=[%s:%s] y_range=[0:1]"};
    for (int i = 0; i < 20000 * rounds(); ++i) {
        char line[4096];
        std::string a = tokens.next(), b = tokens.next();
        if (a.size() > 1000 || b.size() > 1000)
            continue;
        std::snprintf(line, sizeof line, shapes[tokens.pick(7)], a.c_str(), b.c_str());
        double e1 = 0, e2 = 0, a1 = 0, a2 = 0;
        const char* at = std::strstr(line, "x_range");
        const bool expected = std::sscanf(at, "x_range=[%lf:%lf]", &e1, &e2) == 2;
        const bool actual = zwm::scan_range(line, "x_range", a1, a2);
        ASSERT_EQ(expected, actual) << line;
        if (expected) {
            ASSERT_EQ(std::bit_cast<uint64_t>(e1), std::bit_cast<uint64_t>(a1)) << line;
            ASSERT_EQ(std::bit_cast<uint64_t>(e2), std::bit_cast<uint64_t>(a2)) << line;
        }
    }
}

// What the writer writes of one number, whole.
template <typename Put, typename T>
std::string written(Put put, T value)
{
    zwm_test::Channel c;
    zwm::Output out(zwm_test::sink_of(c, 7));  // a small block: numbers cross it
    put(out, value);
    zwm::flush(out);
    return c.bytes;
}

std::string printed(const char* format, double value)
{
    char text[400];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Random doubles: any bits, values of the drawings' size, values at the
// rounding boundaries of four decimals, values of few binary digits (among
// them the exact ties of four decimals and of six digits, as 0.03125 and
// 1234.125), and the special values.
double random_double(std::mt19937_64& random)
{
    switch (random() % 7) {
    case 6:
        return std::ldexp(static_cast<double>(random() % (1u << 24) | 1),
                          -static_cast<int>(random() % 24));
    case 0: return std::bit_cast<double>(random());
    case 1: return (static_cast<double>(random() % 2000001) - 1000000) / 1e6;
    case 2: return (static_cast<double>(random() % 20000001) - 10000000) / 1e5 + 0.000005;
    case 3:
        return std::ldexp(static_cast<double>(random() % (1ull << 53)),
                          static_cast<int>(random() % 200) - 150);
    case 4: {
        const double special[] = {0.0,      -0.0,    INFINITY, -INFINITY, NAN,
                                  -NAN,     1e300,   -1e-300,  5e-324,    0.00005,
                                  -0.00005, 0.00015, 1e15,     9.2e14,    1.8e15};
        return special[random() % (sizeof special / sizeof *special)];
    }
    default: return (static_cast<double>(random() % 200001) - 100000) / 100;
    }
}

TEST(Writer, FormatsAsPrintfDoes)
{
    std::mt19937_64 random(31);
    for (int i = 0; i < 200000 * rounds(); ++i) {
        const double d = random_double(random);
        ASSERT_EQ(printed("%g", d), written(zwm::put_g, d)) << std::hexfloat << d;
        ASSERT_EQ(printed("%.4f", d), written(zwm::put_fixed4, d)) << std::hexfloat << d;
        ASSERT_EQ(printed("%.4f", 100.0 * d), written(zwm::put_fixed4, 100.0 * d));
    }
    for (long v : {0l, -1l, 32767l, -32768l, std::numeric_limits<long>::max(),
                   std::numeric_limits<long>::min()}) {
        ASSERT_EQ(std::to_string(v), written(zwm::put_int, v));
    }
    for (long v = -1000; v <= 1000; ++v)
        ASSERT_EQ(std::to_string(v), written(zwm::put_int, v));
}

TEST(Writer, ALineIsItsPiecesInTurn)
{
    // put_line against snprintf of the same pieces, with text of every
    // length, so that some lines are longer than one put may be.
    std::mt19937_64 random(45);
    for (int i = 0; i < 20000 * rounds(); ++i) {
        const double a = random_double(random), b = random_double(random);
        const long n = static_cast<long>(random() % 70000) - 35000;
        const std::string text(
            static_cast<size_t>(random() % 4 == 0 ? random() % 2000 : random() % 20), 'x');
        zwm_test::Channel c;
        zwm::Output out(zwm_test::sink_of(c, 7));
        zwm::put_line(out, "PU ", zwm::Fixed4{a}, ',', zwm::G{b}, ' ', zwm::Int{n},
                      std::string_view(text), ";\n");
        zwm::flush(out);
        std::vector<char> expected(2000 + 800);
        std::snprintf(expected.data(), expected.size(), "PU %.4f,%g %ld%s;\n", a, b, n,
                      text.c_str());
        ASSERT_EQ(std::string(expected.data()), c.bytes) << std::hexfloat << a << " " << b;
    }
}

// What a write fault did to an output: the error indicator at the end of
// the run (and errno then), the result of the close, the bytes the device
// took, and the sizes of the writes.
struct Written {
    bool error = false;
    int error_number = 0;
    bool closed = false;
    std::string bytes;
    std::vector<size_t> writes;

    bool operator==(const Written& w) const
    {
        // Once the error indicator is set, the run fails whatever the close.
        return error == w.error && error_number == w.error_number &&
               (error || closed == w.closed) && bytes == w.bytes;
    }
};

std::ostream& operator<<(std::ostream& os, const Written& w)
{
    return os << (w.error ? "error indicator set, " : "") << (w.closed ? "closed" : "close failed")
              << ", " << w.bytes.size() << " bytes written";
}

// A device that takes `limit` bytes, then fails every write with ENOSPC; it
// keeps the size of every write asked of it.
struct Device {
    zwm_test::Channel channel;
    std::vector<size_t> writes;
};

ssize_t write_device(void* context, const char* bytes, size_t size)
{
    auto& d = *static_cast<Device*>(context);
    d.writes.push_back(size);
    return zwm_test::write_channel(&d.channel, bytes, size);
}

// The platform's fully buffered stream with a buffer of `block` bytes.
Written through_stdio(const std::vector<std::string>& pieces, size_t block, size_t limit)
{
    Device device{{"", limit, ENOSPC}, {}};
    cookie_io_functions_t io{};
    io.write = zwm_test::write_whole<write_device>;
    std::FILE* f = fopencookie(&device, "w", io);
    std::vector<char> buffer(block);
    setvbuf(f, buffer.data(), _IOFBF, block);
    errno = 0;
    for (const std::string& piece : pieces)
        std::fwrite(piece.data(), 1, piece.size(), f);
    Written w;
    w.error = std::ferror(f) != 0;
    w.error_number = w.error ? errno : 0;
    w.closed = std::fclose(f) == 0;
    w.bytes = device.channel.bytes;
    w.writes = device.writes;
    return w;
}

Written through_layer(const std::vector<std::string>& pieces, size_t block, size_t gather,
                      size_t limit)
{
    Device device{{"", limit, ENOSPC}, {}};
    errno = 0;
    Written w;
    {
        zwm::Output out(zwm::Sink{-1, write_device, &device, block, gather});
        for (const std::string& piece : pieces)
            zwm::put(out, piece);
        w.error = out.error();
        w.error_number = w.error ? errno : 0;
        w.closed = zwm::flush(out);
    }
    w.bytes = device.channel.bytes;
    w.writes = device.writes;
    return w;
}

TEST(Writer, AWriteFaultEndsAsWithTheStandardStream)
{
    // Outputs of pieces shorter than a block, as the programs write them,
    // onto a device that fills at any byte; blocks of the sizes devices
    // report and odd ones, gathered in 64 KiB or in small odd amounts.
    RandomSizes random{std::mt19937_64(18)};
    for (int i = 0; i < 3000 * rounds(); ++i) {
        const size_t blocks[] = {128, 200, 512, 4096, 8192};
        const size_t block = blocks[random() % 5];
        const size_t gather = random() % 2 ? 0 : 1 + random() % 700;
        const size_t total = random() % 4 == 0 ? random() % 200000 : random() % (4 * block);
        std::vector<std::string> pieces;
        std::string all;
        for (size_t n = 0; n < total;) {
            const size_t size =
                1 + random() % (random() % 8 == 0 ? std::min<size_t>(block - 1, 320) : 40);
            pieces.push_back(std::string(size, static_cast<char>('a' + random() % 26)));
            all += pieces.back();
            n += size;
        }
        // Faults near block boundaries, anywhere, and none.
        const size_t near = (random() % (all.size() / block + 1)) * block;
        size_t limit = random() % 3 == 0 ? near + random() % 3 - 1
                       : random() % 2    ? random() % (all.size() + 2)
                                         : SIZE_MAX;
        const Written expected = through_stdio(pieces, block, limit);
        const Written actual = through_layer(pieces, block, gather, limit);
        ASSERT_EQ(expected, actual) << all.size() << " bytes, block " << block << ", gather "
                                    << gather << ", device full after " << limit;
        // The layer writes whole gathers, 64 KiB unless asked otherwise; the
        // last write alone may be shorter.
        if (expected.closed && !expected.error) {
            for (size_t k = 0; k + 1 < actual.writes.size(); ++k)
                ASSERT_EQ(0u, actual.writes[k] % (gather == 0 ? zwm::output_gather : gather))
                    << k << " of " << actual.writes.size() << " gather " << gather;
        }
    }
}

}  // namespace
