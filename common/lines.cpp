#include "lines.h"

namespace zwm {

// Hands each character of the rest of the line to `take`. A line that a
// read error cuts short counts as not read, as a line read with fgets.
template <typename Take>
static Line take_line(std::FILE* in, Take take)
{
    bool any = false;
    int c;
    while ((c = std::getc(in)) != EOF) {
        any = true;
        take(static_cast<char>(c));
        if (c == '\n')
            return Line::complete;
    }
    return any && !std::ferror(in) ? Line::unterminated : Line::none;
}

Line copy_line(std::FILE* in, std::FILE* out)
{
    return take_line(in, [out](char c) {
        if (out != nullptr)
            std::putc(c, out);
    });
}

Line read_line(std::FILE* in, std::string& line)
{
    line.clear();
    Line read = take_line(in, [&line](char c) { line += c; });
    if (read == Line::none)
        line.clear();
    return read;
}

}  // namespace zwm
