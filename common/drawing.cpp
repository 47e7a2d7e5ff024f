#include "drawing.h"

#include "lines.h"
#include "numbers.h"

namespace zwm {

void write_drawing_header(Output& out, const DrawingHeader& h)
{
    // "# n=%d scale=%g x_range=[%g:%g] y_range=[%g:%g]\n"
    put(out, "# n=");
    put_int(out, h.records);
    put(out, " scale=");
    put_g(out, h.scale);
    put(out, " x_range=[");
    put_g(out, h.range.x_min);
    put(out, ':');
    put_g(out, h.range.x_max);
    put(out, "] y_range=[");
    put_g(out, h.range.y_min);
    put(out, ':');
    put_g(out, h.range.y_max);
    // "]\n# latitude=%g longitude=%g distance=%g\n"
    put(out, "]\n# latitude=");
    put_g(out, h.latitude);
    put(out, " longitude=");
    put_g(out, h.longitude);
    put(out, " distance=");
    put_g(out, h.distance);
    put(out, '\n');
}

Status read_drawing_range(Input& in, DrawingRange& range, std::string& first_line, size_t kept,
                          const char* read_error)
{
    read_line(in, first_line, kept);
    if (read_error != nullptr && in.failed)
        return fail_system(read_error);
    const std::string_view first = std::string_view(first_line).substr(0, range_line_most);
    if (!scan_range(first, "x_range", range.x_min, range.x_max))
        return fail_at_line(1, "Bad or invalid x_range");
    if (!scan_range(first, "y_range", range.y_min, range.y_max))
        return fail_at_line(1, "Bad or invalid y_range");
    return status_success;
}

namespace {

// The white space of "%lf" in the C locale.
bool is_white(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::string_view header_field(std::string_view line, std::string_view key)
{
    for (size_t at = line.find(key); at != std::string_view::npos; at = line.find(key, at + 1)) {
        const size_t value = at + key.size();
        if ((at == 0 || line[at - 1] == '#' || is_white(line[at - 1])) && value < line.size() &&
            line[value] == '=') {
            size_t end = value + 1;
            while (end < line.size() && !is_white(line[end]))
                ++end;
            return line.substr(value + 1, end - value - 1);
        }
    }
    return {};
}

void write_coordinate_record(Output& out, const CoordinateRecord& r)
{
    // "%g %g %d\n", after an empty line for a move
    if (r.colour == 0)
        put(out, '\n');
    put_g(out, r.x);
    put(out, ' ');
    put_g(out, r.y);
    put(out, ' ');
    put_int(out, r.colour);
    put(out, '\n');
}

bool read_coordinate_record(Input& in, CoordinateRecord& r)
{
    return read_record_numbers(in, r.x, r.y, r.colour);
}

namespace {

const char* past_white(const char* p, const char* end)
{
    while (p < end && is_white(*p))
        ++p;
    return p;
}

// Reads a real, and keeps the characters it consumed after the white
// space before it.
bool read_real_text(Input& in, double& value, std::string& text)
{
    in.begin_capture(text);
    const bool read = read_real(in, value);
    in.end_capture();
    text.erase(
        0, static_cast<size_t>(past_white(text.data(), text.data() + text.size()) - text.data()));
    return read;
}

// The length of the text at p when it is plainly a decimal that ends at
// white space within the window, [sign] digits with at most one point
// among them, which "%lf" consumes whole and no further; 0 for any other
// text.
size_t plain_decimal_length(const char* p, const char* end)
{
    const char* q = p;
    if (q < end && (*q == '-' || *q == '+'))
        ++q;
    bool digit = false, point = false;
    for (; q < end; ++q) {
        if (*q >= '0' && *q <= '9')
            digit = true;
        else if (*q == '.' && !point)
            point = true;
        else
            break;
    }
    return digit && q < end && is_white(*q) ? static_cast<size_t>(q - p) : 0;
}

}  // namespace

bool read_coordinate_record(Input& in, CoordinateRecord& r, RecordText& text)
{
    // Where both coordinates stand plainly in the window, as in the
    // drawings the programs write, their text is taken from it and the
    // record read in one pass; any other text is kept as it is consumed.
    const char* const end = in.data() + in.available();
    const char* const x = past_white(in.data(), end);
    if (const size_t x_length = plain_decimal_length(x, end)) {
        const char* const y = past_white(x + x_length, end);
        if (const size_t y_length = plain_decimal_length(y, end)) {
            text.x.assign(x, x_length);
            text.y.assign(y, y_length);
            return read_record_numbers(in, r.x, r.y, r.colour);
        }
    }
    return read_real_text(in, r.x, text.x) && read_real_text(in, r.y, text.y) &&
           read_int16(in, r.colour);
}

bool read_comment_lines(Input& in, const std::function<void()>& take_rest)
{
    int c;
    while ((c = in.get()) == '#')
        take_rest();
    if (in.failed)
        return false;
    if (c >= 0)
        in.unget();
    return true;
}

}  // namespace zwm
