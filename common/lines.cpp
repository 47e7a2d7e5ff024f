#include "lines.h"

namespace zwm {

// Hands each character of the rest of the line to `take`.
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
    return any ? Line::unterminated : Line::none;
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
    return take_line(in, [&line](char c) { line += c; });
}

}  // namespace zwm
