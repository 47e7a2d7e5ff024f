#include "lines.h"

#include <cstring>

namespace zwm {

// Hands the rest of the line to `take`, a piece of the buffer at a time. A
// line that a read error cuts short counts as not read, as a line read with
// fgets.
template <typename Take>
static Line take_line(Input& in, Take take)
{
    bool any = false;
    while (in.available() > 0 || in.refill()) {
        const char* start = in.data();
        const size_t left = in.available();
        const char* line_end = static_cast<const char*>(std::memchr(start, '\n', left));
        const size_t n = line_end != nullptr ? static_cast<size_t>(line_end - start) + 1 : left;
        take(std::string_view(start, n));
        in.advance(n);
        any = true;
        if (line_end != nullptr)
            return Line::complete;
    }
    return any && !in.failed ? Line::unterminated : Line::none;
}

Line copy_line(Input& in, Output* out)
{
    return take_line(in, [out](std::string_view piece) {
        if (out != nullptr)
            put(*out, piece);
    });
}

Line read_line(Input& in, std::string& line, size_t most)
{
    line.clear();
    return take_line(in, [&](std::string_view piece) {
        if (line.size() < most)
            line.append(piece.substr(0, most - line.size()));
    });
}

}  // namespace zwm
