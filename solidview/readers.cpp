// The mesh readers: OFF, Wavefront OBJ, STL (text and binary) and PLY (text
// and binary of either byte order), told apart by the input's first bytes.
// Coordinates in text are read as projview reads a model's points.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame.h"
#include "lines.h"
#include "mesh.h"
#include "numbers.h"
#include "share.h"

namespace zwm::solidview {

namespace {

// The first bytes, read to tell the format, then handed back before the
// rest of the input: an input of its own, so that every reader reads from
// the first byte.
struct Replay {
    std::string head;
    size_t given = 0;
    Input* rest = nullptr;
    unsigned long long total = 0;  // bytes handed on
    // With no rest: the read that ended the input, failed with this error
    // (0: the end).
    int failure = 0;
};

ssize_t read_replay(void* context, char* buffer, size_t size)
{
    Replay& r = *static_cast<Replay*>(context);
    size_t n = 0;
    if (r.given < r.head.size()) {
        n = std::min(size, r.head.size() - r.given);
        std::memcpy(buffer, r.head.data() + r.given, n);
        r.given += n;
    } else if (r.rest == nullptr) {
        errno = r.failure;
        return r.failure != 0 ? -1 : 0;
    } else {
        Input& in = *r.rest;
        if (in.available() == 0 && !in.refill())
            return in.failed ? -1 : 0;
        n = std::min(size, in.available());
        std::memcpy(buffer, in.data(), n);
        in.advance(n);
    }
    r.total += n;
    return static_cast<ssize_t>(n);
}

struct Reader {
    Input& in;
    const Replay& replay;
    Mesh& mesh;
    bool binary = false;
    long line = 1;
    IdSet set;
    std::vector<uint32_t> file_points;  // the file's vertices, as points of the mesh
    std::string number;                 // the text of the last integer read
    unsigned threads = 1;               // to share the reading of a plain body among
};

// The byte offset of the next byte to read.
unsigned long long offset(const Reader& r) { return r.replay.total - r.in.available(); }

// A message that begins with the position, "line N" or "byte N". A read
// that failed on the way is what went wrong, whatever the data read up to
// it looks like: the message is then the system's.
Status fail_at(const Reader& r, const char* format, ...) __attribute__((format(printf, 2, 3)));
Status fail_at(const Reader& r, const char* format, ...)
{
    if (r.in.failed)
        return fail_system("Error reading input");
    char text[400];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (r.binary)
        return fail("byte %llu: %s\n", offset(r), text);
    return fail("line %ld: %s\n", r.line, text);
}

bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }
bool is_space(int c) { return is_blank(c) || c == '\n'; }

int next(Reader& r)
{
    const int c = r.in.get();
    if (c == '\n')
        ++r.line;
    return c;
}

void back(Reader& r, int c)
{
    if (c < 0)
        return;
    r.in.unget();
    if (c == '\n')
        --r.line;
}

int peek(Reader& r)
{
    const int c = r.in.get();
    if (c >= 0)
        r.in.unget();
    return c;
}

// Skips blanks within the line; the next byte, unread.
int skip_blanks(Reader& r)
{
    int c;
    while (is_blank(c = r.in.get()))
        ;
    if (c >= 0)
        r.in.unget();
    return c;
}

// Skips the rest of the line, its line end included.
void skip_line(Reader& r)
{
    int c;
    while ((c = next(r)) >= 0 && c != '\n')
        ;
}

// Skips white space and line ends, and with `comments` every '#' to the
// end of its line; the next byte, unread (-1 at the end).
int skip_space(Reader& r, bool comments)
{
    for (;;) {
        const int c = next(r);
        if (comments && c == '#')
            skip_line(r);
        else if (c < 0 || !is_space(c)) {
            back(r, c);
            return c;
        }
    }
}

// The next word, its first `most` bytes kept: empty at the end.
std::string read_word(Reader& r, bool comments, size_t most = 32)
{
    std::string word;
    skip_space(r, comments);
    int c;
    while ((c = r.in.get()) >= 0 && !is_space(c))
        if (word.size() < most)
            word += static_cast<char>(c);
    if (c >= 0)
        r.in.unget();  // read with get(): a line end there is not counted yet
    return word;
}

// An integer of the file, its text kept in r.number: a value too long for
// long is held at its ends, so that a message names it by the file's text.
bool read_integer(Reader& r, long& value)
{
    r.in.begin_capture(r.number);
    const bool read = read_long(r.in, value);
    r.in.end_capture();
    return read;
}

// Whether the integer last read was too long for long and held at one of
// its ends (where long is 32 bits, that end may look like a count).
bool held(const Reader& r, long value)
{
    if (value != LONG_MAX && value != LONG_MIN)
        return false;
    std::string_view digits = r.number;
    while (!digits.empty() && (is_space(static_cast<unsigned char>(digits[0])) ||
                               digits[0] == '+' || digits[0] == '-' || digits[0] == '0'))
        digits.remove_prefix(1);
    std::string end = std::to_string(value);
    return digits != std::string_view(end).substr(value < 0 ? 1 : 0);
}

bool line_ends(int c) { return c < 0 || c == '\n' || c == '#'; }

// One coordinate of a point, on the line: 0 when read, or the status.
Status read_coordinate(Reader& r, double& v, const char* what, unsigned long long item)
{
    if (line_ends(skip_blanks(r)))
        return fail_at(r, "%s #%llu needs three coordinates", what, item);
    if (!read_real(r.in, v))
        return fail_at(r, "bad number in %s #%llu", what, item);
    if (!std::isfinite(v))
        return fail_at(r, "%s #%llu has a coordinate that is not finite", what, item);
    return status_success;
}

Status read_point_line(Reader& r, Point& p, const char* what, unsigned long long item)
{
    for (double* v : {&p.x, &p.y, &p.z})
        if (Status status = read_coordinate(r, *v, what, item))
            return status;
    return status_success;
}

Status add_file_point(Reader& r, const Point& p)
{
    if (r.file_points.size() >= mesh_most)
        return fail_at(r, "more vertices than solidview holds");
    r.file_points.push_back(add_point(r.mesh, r.set, p));
    return status_success;
}

Status end_face(Reader& r)
{
    if (r.mesh.corners.size() >= mesh_most || r.mesh.face_start.size() >= mesh_most)
        return fail_at(r, "more faces than solidview holds");
    r.mesh.face_start.push_back(static_cast<uint32_t>(r.mesh.corners.size()));
    return status_success;
}

// ---- OFF: [ST][C][N]OFF, the counts, the vertices, the faces; # comments.

// A stretch of text as an input of its own.
struct Stretch {
    const char* at;
    const char* end;
};

ssize_t read_stretch(void* context, char* buffer, size_t size)
{
    Stretch& s = *static_cast<Stretch*>(context);
    const size_t n = std::min(size, static_cast<size_t>(s.end - s.at));
    std::memcpy(buffer, s.at, n);
    s.at += n;
    return static_cast<ssize_t>(n);
}

// What a stretch of OFF's body holds: its vertices, placed by their number
// in the file, and its faces, each its count and then its vertex numbers.
struct OffPart {
    Stretch text;
    size_t first_record = 0, records = 0;
    std::vector<long> faces;
    size_t face_count = 0;
};

// Reads the stretch's records, the first of them the record numbered
// `first`: false at anything a record after another would take otherwise
// than plainly, or find wrong.
bool read_off_part(OffPart& part, long vertices, long faces, Table<Point>& file)
{
    Stretch text = part.text;
    Input in(Source{.read = read_stretch, .context = &text});
    auto skip_blanks = [&] {
        int c;
        while (is_blank(c = in.get()))
            ;
        if (c >= 0)
            in.unget();
        return c;
    };
    auto skip_line = [&] {
        for (int c; (c = in.get()) >= 0 && c != '\n';)
            ;
    };
    for (size_t record = part.first_record;; ++record) {
        int c;
        for (;;) {
            c = in.get();
            if (c == '#')
                skip_line();
            else if (c < 0 || !is_space(c))
                break;
        }
        if (c < 0)
            return true;
        in.unget();
        if (record < static_cast<size_t>(vertices)) {
            double v[3];
            for (double& x : v)
                if (line_ends(skip_blanks()) || !read_real(in, x) || !std::isfinite(x))
                    return false;
            file[record] = {v[0], v[1], v[2]};
        } else if (record - static_cast<size_t>(vertices) < static_cast<size_t>(faces)) {
            long n = 0;
            if (!read_long(in, n) || n < 3 || n > static_cast<long>(mesh_most))
                return false;
            part.faces.push_back(n);
            for (long j = 0; j < n; ++j) {
                long index = 0;
                if (line_ends(skip_blanks()) || !read_long(in, index) || index < 0 ||
                    index >= vertices)
                    return false;
                part.faces.push_back(index);
            }
            ++part.face_count;
        } else {
            return false;  // more data after the faces
        }
        skip_line();
    }
}

// The body of an OFF file, all in `text`, read in stretches at once where
// every record in it is plain: false where one is not, and nothing is kept.
bool read_off_at_once(std::string_view text, long vertices, long faces, Reader& r)
{
    const unsigned threads = thread_count(r.threads);
    // Stretches that end at line ends, each's records counted: a record is a
    // line with more than blanks, not a comment.
    const size_t stretches = std::max<size_t>(1, std::min<size_t>(4 * threads, text.size() >> 16));
    std::vector<OffPart> parts(stretches);
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    for (size_t k = 0; k < stretches; ++k) {
        const char* from = k == 0 ? begin : parts[k - 1].text.end;
        const char* to = k + 1 == stretches ? end : begin + text.size() * (k + 1) / stretches;
        to = std::max(to, from);
        while (to < end && to[-1] != '\n')
            ++to;
        parts[k].text = {from, to};
    }
    share(stretches, threads, [&](size_t k, unsigned) {
        OffPart& part = parts[k];
        for (const char* p = part.text.at; p < part.text.end;) {
            while (p < part.text.end && is_blank(*p))
                ++p;
            part.records += p < part.text.end && *p != '\n' && *p != '#';
            while (p < part.text.end && *p++ != '\n')
                ;
        }
    });
    size_t records = 0;
    for (OffPart& part : parts) {
        part.first_record = records;
        records += part.records;
    }
    if (records != static_cast<size_t>(vertices) + static_cast<size_t>(faces))
        return false;
    Table<Point> file(static_cast<size_t>(vertices));
    std::atomic<bool> plain{true};
    share(stretches, threads, [&](size_t k, unsigned) {
        if (plain.load(std::memory_order_relaxed) &&
            !read_off_part(parts[k], vertices, faces, file))
            plain.store(false, std::memory_order_relaxed);
    });
    size_t corners = 0;
    for (const OffPart& part : parts)
        corners += part.faces.size() - part.face_count;
    if (!plain || corners >= mesh_most || static_cast<size_t>(faces) >= mesh_most)
        return false;
    // The faces, each stretch's after the last's.
    Mesh& mesh = r.mesh;
    const Table<uint32_t> at = add_points(mesh, file, threads);
    mesh.corners.resize(corners);
    mesh.face_start.resize(static_cast<size_t>(faces) + 1);
    size_t corner = 0, face = 0;
    std::vector<std::pair<size_t, size_t>> starts(stretches);
    for (size_t k = 0; k < stretches; ++k) {
        starts[k] = {corner, face};
        corner += parts[k].faces.size() - parts[k].face_count;
        face += parts[k].face_count;
    }
    share(stretches, threads, [&](size_t k, unsigned) {
        auto [c, f] = starts[k];
        const std::vector<long>& listed = parts[k].faces;
        for (size_t i = 0; i < listed.size();) {
            const auto n = static_cast<size_t>(listed[i++]);
            for (size_t j = 0; j < n; ++j)
                mesh.corners[c++] = at[static_cast<size_t>(listed[i++])];
            mesh.face_start[++f] = static_cast<uint32_t>(c);
        }
    });
    return true;
}

Status read_off_body(Reader& r, long vertices, long faces);

bool is_off_keyword(std::string_view w)
{
    if (w.starts_with("ST"))
        w.remove_prefix(2);
    if (w.starts_with("C"))
        w.remove_prefix(1);
    if (w.starts_with("N"))
        w.remove_prefix(1);
    return w == "OFF";
}

Status read_off(Reader& r)
{
    const int first = skip_space(r, true);
    if (first >= 0 && !is_space(first) && (first < '0' || first > '9') && first != '+' &&
        first != '-') {
        const std::string word = read_word(r, true);
        if (!is_off_keyword(word))
            return fail_at(r, "'%s' is not an OFF keyword", word.c_str());
    }
    long counts[2] = {0, 0};
    for (long& count : counts) {
        skip_space(r, true);
        if (!read_integer(r, count))
            return fail_at(r, "the OFF header needs the vertex and the face count");
        // An OFF of four dimensions, whose keyword is 4OFF, is read as far
        // as its 4: a count followed by the rest of the keyword.
        if (&count == counts && peek(r) == 'O') {
            const std::string rest = read_word(r, false);
            return fail_at(r, "'%s%s' is an OFF of %s dimensions: only 3 are drawn",
                           r.number.c_str(), rest.c_str(), r.number.c_str());
        }
        if (count < 0 || static_cast<unsigned long>(count) > mesh_most || held(r, count))
            return fail_at(r, "the OFF header's count %s is out of range", r.number.c_str());
    }
    const long vertices = counts[0], faces = counts[1];
    skip_line(r);  // the edge count, which the faces make known

    // The body at once, shared among threads, where it is plain (the whole
    // input is at hand, read to its end); else, or where that fails, a
    // record after another, which tells what is wrong.
    if (r.replay.rest == nullptr && r.replay.failure == 0 &&
        read_off_at_once(std::string_view(r.replay.head).substr(static_cast<size_t>(offset(r))),
                         vertices, faces, r))
        return status_success;
    return read_off_body(r, vertices, faces);
}

Status read_off_body(Reader& r, long vertices, long faces)
{
    for (long k = 0; k < vertices; ++k) {
        if (skip_space(r, true) < 0)
            return fail_at(r, "the file ends after %ld of the %ld vertices the header promises", k,
                           vertices);
        Point p;
        if (Status status = read_point_line(r, p, "vertex", static_cast<unsigned long long>(k) + 1))
            return status;
        if (Status status = add_file_point(r, p))
            return status;
        skip_line(r);  // normals, colours, texture coordinates
    }
    for (long f = 0; f < faces; ++f) {
        if (skip_space(r, true) < 0)
            return fail_at(r, "the file ends after %ld of the %ld faces the header promises", f,
                           faces);
        long n = 0;
        if (!read_integer(r, n))
            return fail_at(r, "bad vertex count of face #%ld", f + 1);
        if (n < 3)
            return fail_at(r, "face #%ld has fewer than 3 vertices", f + 1);
        const std::string counted = r.number;
        for (long j = 0; j < n; ++j) {
            long index = 0;
            if (line_ends(skip_blanks(r)))
                return fail_at(r, "face #%ld has %ld of the %s vertices it counts", f + 1, j,
                               counted.c_str());
            if (!read_integer(r, index))
                return fail_at(r, "bad vertex index in face #%ld", f + 1);
            if (index < 0 || index >= vertices)
                return fail_at(r, "face #%ld: vertex index %s is out of range (%ld vertices)",
                               f + 1, r.number.c_str(), vertices);
            r.mesh.corners.push_back(r.file_points[static_cast<size_t>(index)]);
        }
        if (Status status = end_face(r))
            return status;
        skip_line(r);  // a colour
    }
    if (skip_space(r, true) >= 0)
        return fail_at(r, "more data after the %ld faces the header promises", faces);
    return r.in.failed ? fail_system("Error reading input") : status_success;
}

// ---- OBJ: v and f lines; f takes v, v/vt, v//vn, v/vt/vn, and negative
// indices counted back from the last vertex. Other lines are skipped.

Status read_obj(Reader& r)
{
    // The corners hold the file's vertex numbers (from 0) until the end,
    // since a face may name a vertex that comes after it.
    for (;;) {
        if (skip_space(r, true) < 0)
            break;
        const std::string word = read_word(r, false, 8);
        if (word == "v") {
            Point p;
            if (Status status =
                    read_point_line(r, p, "vertex", r.file_points.size() + 1))  // OBJ counts from 1
                return status;
            if (Status status = add_file_point(r, p))
                return status;
        } else if (word == "f") {
            const size_t face = r.mesh.face_count() + 1;
            const size_t from = r.mesh.corners.size();
            while (!line_ends(skip_blanks(r))) {
                long index = 0;
                if (!read_integer(r, index))
                    return fail_at(r, "bad vertex reference in face #%zu", face);
                const long count = static_cast<long>(r.file_points.size());
                const bool in_long = !held(r, index);
                if (in_long && index < 0 && index >= -count)
                    index += count;
                else if (in_long && index > 0 && static_cast<unsigned long>(index) <= mesh_most)
                    index -= 1;
                else
                    return fail_at(r, "face #%zu: vertex reference %s is out of range", face,
                                   r.number.c_str());
                r.mesh.corners.push_back(static_cast<uint32_t>(index));
                int c;
                while ((c = r.in.get()) >= 0 && !is_space(c))  // /vt/vn
                    ;
                if (c >= 0)
                    r.in.unget();
            }
            if (r.mesh.corners.size() - from < 3)
                return fail_at(r, "face #%zu has fewer than 3 vertices", face);
            if (Status status = end_face(r))
                return status;
        }
        skip_line(r);
    }
    if (r.in.failed)
        return fail_system("Error reading input");
    for (size_t f = 0; f < r.mesh.face_count(); ++f)
        for (uint32_t c = r.mesh.face_start[f]; c < r.mesh.face_start[f + 1]; ++c) {
            uint32_t& corner = r.mesh.corners[c];
            if (corner >= r.file_points.size())
                return fail("face #%zu: vertex reference %lu is out of range (%zu vertices)\n",
                            f + 1, static_cast<unsigned long>(corner) + 1, r.file_points.size());
            corner = r.file_points[corner];
        }
    return status_success;
}

// ---- STL as text: solid, facets of outer loops of vertices, endsolid.

Status expect_word(Reader& r, const char* wanted, unsigned long long facet)
{
    const std::string word = read_word(r, false);
    if (word == wanted)
        return status_success;
    if (word.empty())
        return fail_at(r, "the file ends in facet #%llu", facet);
    return fail_at(r, "'%s' where facet #%llu needs '%s'", word.c_str(), facet, wanted);
}

Status read_stl_text(Reader& r)
{
    unsigned long long facet = 0;
    if (Status status = expect_word(r, "solid", 0))
        return status;
    skip_line(r);  // the name
    for (;;) {
        const std::string word = read_word(r, false);
        if (word.empty())
            break;
        if (word == "endsolid") {
            skip_line(r);
            const std::string again = read_word(r, false);
            if (again.empty())
                break;
            if (again != "solid")
                return fail_at(r, "'%s' after endsolid", again.c_str());
            skip_line(r);
            continue;
        }
        ++facet;
        if (word != "facet")
            return fail_at(r, "'%s' where a facet or endsolid belongs", word.c_str());
        if (Status status = expect_word(r, "normal", facet))
            return status;
        for (int k = 0; k < 3; ++k) {
            double v;
            skip_blanks(r);
            if (!read_real(r.in, v))
                return fail_at(r, "bad normal in facet #%llu", facet);
        }
        if (Status status = expect_word(r, "outer", facet))
            return status;
        if (Status status = expect_word(r, "loop", facet))
            return status;
        const size_t from = r.mesh.corners.size();
        for (;;) {
            const std::string part = read_word(r, false);
            if (part == "endloop")
                break;
            if (part != "vertex")
                return part.empty() ? fail_at(r, "the file ends in facet #%llu", facet)
                                    : fail_at(r, "'%s' where facet #%llu needs a vertex",
                                              part.c_str(), facet);
            Point p;
            if (Status status = read_point_line(r, p, "facet", facet))
                return status;
            if (r.mesh.points.size() >= mesh_most)
                return fail_at(r, "more vertices than solidview holds");
            r.mesh.corners.push_back(add_point(r.mesh, r.set, p));
        }
        if (r.mesh.corners.size() - from < 3)
            return fail_at(r, "facet #%llu has fewer than 3 vertices", facet);
        if (Status status = expect_word(r, "endfacet", facet))
            return status;
        if (Status status = end_face(r))
            return status;
    }
    return r.in.failed ? fail_system("Error reading input") : status_success;
}

// ---- Binary data: STL and PLY.

// Reads the first n bytes of `bytes` (at most its size).
template <size_t size>
bool read_bytes(Reader& r, unsigned char (&bytes)[size], size_t n = size)
{
    for (size_t k = 0; k < n && k < size; ++k) {
        const int c = r.in.get();
        if (c < 0)
            return false;
        bytes[k] = static_cast<unsigned char>(c);
    }
    return true;
}

uint64_t unsigned_of(const unsigned char* b, size_t n, bool big_endian)
{
    uint64_t v = 0;
    for (size_t k = 0; k < n; ++k)
        v |= static_cast<uint64_t>(b[big_endian ? n - 1 - k : k]) << (8 * k);
    return v;
}

double float_of(const unsigned char* b, bool big_endian)
{
    const uint32_t bits = static_cast<uint32_t>(unsigned_of(b, 4, big_endian));
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

Status read_stl_binary(Reader& r)
{
    r.binary = true;
    unsigned char header[84];
    if (!read_bytes(r, header))
        return fail_at(r, "the file ends in the 84-byte header of binary STL");
    const uint64_t triangles = unsigned_of(header + 80, 4, false);
    for (uint64_t t = 1; t <= triangles; ++t) {
        const unsigned long long start = offset(r);
        unsigned char b[50];
        if (!read_bytes(r, b))
            return fail_at(r, "the file ends in triangle #%llu of the %llu the header promises",
                           static_cast<unsigned long long>(t),
                           static_cast<unsigned long long>(triangles));
        for (int k = 0; k < 3; ++k) {
            const unsigned char* at = b + 12 + 12 * k;
            const Point p{float_of(at, false), float_of(at + 4, false), float_of(at + 8, false)};
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
                return fail("byte %llu: triangle #%llu has a coordinate that is not finite\n",
                            start, static_cast<unsigned long long>(t));
            r.mesh.corners.push_back(add_point(r.mesh, r.set, p));
        }
        if (Status status = end_face(r))
            return status;
    }
    if (r.in.get() >= 0) {
        r.in.unget();
        return fail_at(r, "more data after the %llu triangles the header promises",
                       static_cast<unsigned long long>(triangles));
    }
    return r.in.failed ? fail_system("Error reading input") : status_success;
}

// ---- PLY: a header of elements and their properties, then the elements
// in that order, as text or binary; the vertex element's x, y and z and the
// face element's vertex_indices (or vertex_index) are read, the rest skipped.

enum class Type { none, int8, uint8, int16, uint16, int32, uint32, float32, float64 };

Type type_named(std::string_view name)
{
    struct Named {
        const char* a;
        const char* b;
        Type type;
    };
    static const Named names[] = {
        {"char", "int8", Type::int8},        {"uchar", "uint8", Type::uint8},
        {"short", "int16", Type::int16},     {"ushort", "uint16", Type::uint16},
        {"int", "int32", Type::int32},       {"uint", "uint32", Type::uint32},
        {"float", "float32", Type::float32}, {"double", "float64", Type::float64}};
    for (const Named& n : names)
        if (name == n.a || name == n.b)
            return n.type;
    return Type::none;
}

size_t size_of(Type t)
{
    switch (t) {
    case Type::int8:
    case Type::uint8: return 1;
    case Type::int16:
    case Type::uint16: return 2;
    case Type::int32:
    case Type::uint32:
    case Type::float32: return 4;
    case Type::float64: return 8;
    case Type::none: break;
    }
    return 0;
}

struct Property {
    std::string name;
    Type type = Type::none;
    Type count_type = Type::none;  // a list's count; none for a single value
};

struct Element {
    std::string name;
    unsigned long long count = 0;
    std::vector<Property> properties;
};

enum class Layout { text, little_endian, big_endian };

std::vector<std::string_view> words_of(std::string_view line)
{
    std::vector<std::string_view> words;
    size_t k = 0;
    while (k < line.size()) {
        while (k < line.size() && is_space(static_cast<unsigned char>(line[k])))
            ++k;
        const size_t from = k;
        while (k < line.size() && !is_space(static_cast<unsigned char>(line[k])))
            ++k;
        if (k > from)
            words.push_back(line.substr(from, k - from));
    }
    return words;
}

// A count of digits alone; false when it is too long to hold.
bool parse_count(std::string_view w, unsigned long long& count)
{
    if (w.size() > 19)
        return false;
    count = 0;
    for (char c : w)
        count = count * 10 + static_cast<unsigned>(c - '0');
    return true;
}

// The header, up to its end_header line.
Status read_ply_header(Reader& r, Layout& layout, std::vector<Element>& elements)
{
    constexpr size_t longest_line = 1000, most_lines = 10000;
    std::string line;
    for (size_t n = 0;; ++n) {
        if (n == most_lines)
            return fail_at(r, "a PLY header of more than %zu lines", most_lines);
        if (read_line(r.in, line, longest_line) == Line::none)
            return fail_at(r, "the file ends in the PLY header");
        const std::vector<std::string_view> w = words_of(line);
        if (n == 0) {
            if (w.size() != 1 || w[0] != "ply")
                return fail_at(r, "a PLY file begins with the line 'ply'");
            ++r.line;
            continue;
        }
        if (w.empty() || w[0] == "comment" || w[0] == "obj_info") {
            ++r.line;
            continue;
        }
        if (w[0] == "format") {
            if (w.size() < 2 ||
                (w[1] != "ascii" && w[1] != "binary_little_endian" && w[1] != "binary_big_endian"))
                return fail_at(r, "unknown PLY format");
            layout = w[1] == "ascii"                  ? Layout::text
                     : w[1] == "binary_little_endian" ? Layout::little_endian
                                                      : Layout::big_endian;
        } else if (w[0] == "element") {
            Element e;
            if (w.size() != 3 || w[2].empty() ||
                !std::all_of(w[2].begin(), w[2].end(), [](char c) { return c >= '0' && c <= '9'; }))
                return fail_at(r, "a PLY element needs a name and a count");
            if (!parse_count(w[2], e.count))
                return fail_at(r, "the PLY element count %s is out of range",
                               std::string(w[2]).c_str());
            e.name = w[1];
            elements.push_back(e);
        } else if (w[0] == "property") {
            Property p;
            if (elements.empty())
                return fail_at(r, "a PLY property before any element");
            if (w.size() == 5 && w[1] == "list") {
                p.count_type = type_named(w[2]);
                p.type = type_named(w[3]);
                p.name = w[4];
                if (p.count_type == Type::none || p.count_type == Type::float32 ||
                    p.count_type == Type::float64 || p.type == Type::none)
                    return fail_at(r, "bad PLY list property");
            } else if (w.size() == 3) {
                p.type = type_named(w[1]);
                p.name = w[2];
                if (p.type == Type::none)
                    return fail_at(r, "unknown PLY property type");
            } else {
                return fail_at(r, "bad PLY property");
            }
            elements.back().properties.push_back(p);
        } else if (w[0] == "end_header") {
            ++r.line;
            return status_success;
        } else {
            return fail_at(r, "unknown PLY header line");
        }
        ++r.line;
    }
}

// One value of the body. Sets `value` (and in text r.number, its text); 0,
// or the status.
Status read_value(Reader& r, Layout layout, Type type, double& value, const Element& e,
                  unsigned long long item)
{
    if (layout == Layout::text) {
        skip_space(r, false);
        r.in.begin_capture(r.number);
        const bool read = read_real(r.in, value);
        r.in.end_capture();
        if (!read)
            return fail_at(r, "bad or missing number in %s #%llu", e.name.c_str(), item + 1);
        return status_success;
    }
    unsigned char b[8];
    const size_t n = size_of(type);
    if (!read_bytes(r, b, n))
        return fail_at(r, "the file ends in %s #%llu of the %llu the header promises",
                       e.name.c_str(), item + 1, e.count);
    const bool big = layout == Layout::big_endian;
    const uint64_t u = unsigned_of(b, n, big);
    switch (type) {
    case Type::int8: value = static_cast<int8_t>(u); break;
    case Type::int16: value = static_cast<int16_t>(u); break;
    case Type::int32: value = static_cast<int32_t>(u); break;
    case Type::float32: value = float_of(b, big); break;
    case Type::float64: {
        double d;
        std::memcpy(&d, &u, sizeof d);
        value = d;
        break;
    }
    default: value = static_cast<double>(u); break;
    }
    return status_success;
}

Status read_ply(Reader& r)
{
    Layout layout = Layout::text;
    std::vector<Element> elements;
    if (Status status = read_ply_header(r, layout, elements))
        return status;
    r.binary = layout != Layout::text;
    for (const Element& e : elements) {
        const bool vertices = e.name == "vertex", faces = e.name == "face";
        int axis[3] = {-1, -1, -1};
        int indices = -1;
        for (size_t k = 0; k < e.properties.size(); ++k) {
            const Property& p = e.properties[k];
            const bool list = p.count_type != Type::none;
            for (int a = 0; a < 3; ++a)
                if (vertices && !list && p.name == std::string(1, static_cast<char>('x' + a)))
                    axis[a] = static_cast<int>(k);
            if (faces && list && (p.name == "vertex_indices" || p.name == "vertex_index"))
                indices = static_cast<int>(k);
        }
        if (vertices && (axis[0] < 0 || axis[1] < 0 || axis[2] < 0))
            return fail_at(r, "the PLY vertex element has no x, y or z");
        if (faces && indices < 0)
            return fail_at(r, "the PLY face element has no vertex_indices");
        // An element of no properties holds no bytes, whatever its count.
        if (e.properties.empty())
            continue;
        for (unsigned long long item = 0; item < e.count; ++item) {
            double xyz[3] = {0, 0, 0};
            for (size_t k = 0; k < e.properties.size(); ++k) {
                const Property& p = e.properties[k];
                double value = 0;
                if (p.count_type == Type::none) {
                    if (Status status = read_value(r, layout, p.type, value, e, item))
                        return status;
                    for (int a = 0; a < 3; ++a)
                        if (axis[a] == static_cast<int>(k))
                            xyz[a] = value;
                    continue;
                }
                if (Status status = read_value(r, layout, p.count_type, value, e, item))
                    return status;
                if (!(value >= 0 && value <= 1e18 && value == std::floor(value)))
                    return fail_at(r, "bad list length in %s #%llu", e.name.c_str(), item + 1);
                const auto length = static_cast<unsigned long long>(value);
                const bool corners = indices == static_cast<int>(k);
                if (corners && length < 3)
                    return fail_at(r, "face #%llu has fewer than 3 vertices", item + 1);
                for (unsigned long long j = 0; j < length; ++j) {
                    if (Status status = read_value(r, layout, p.type, value, e, item))
                        return status;
                    if (!corners)
                        continue;
                    if (!(value >= 0 && value < static_cast<double>(r.file_points.size()) &&
                          value == std::floor(value))) {
                        // Named as the file has it: its text, or the value's digits.
                        char digits[400];
                        std::snprintf(digits, sizeof digits,
                                      value == std::floor(value) ? "%.0f" : "%.17g", value);
                        return fail_at(
                            r, "face #%llu: vertex index %s is out of range (%zu vertices)",
                            item + 1, r.binary ? digits : r.number.c_str(), r.file_points.size());
                    }
                    r.mesh.corners.push_back(r.file_points[static_cast<size_t>(value)]);
                }
                if (corners)
                    if (Status status = end_face(r))
                        return status;
            }
            if (vertices) {
                const Point p{xyz[0], xyz[1], xyz[2]};
                if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
                    return fail_at(r, "vertex #%llu has a coordinate that is not finite", item + 1);
                if (Status status = add_file_point(r, p))
                    return status;
            }
        }
    }
    const bool more = layout == Layout::text ? skip_space(r, false) >= 0 : peek(r) >= 0;
    if (more)
        return fail_at(r, "more data after the elements the PLY header promises");
    return r.in.failed ? fail_system("Error reading input") : status_success;
}

// ---- Telling the formats apart.

enum class Format { off, obj, stl_text, stl_binary, ply };

bool is_text(std::string_view bytes)
{
    for (const char byte : bytes)
        if (const auto c = static_cast<unsigned char>(byte); c < 32 && !is_space(c))
            return false;
    return true;
}

// The first word of `text`, and whether it ends before the text does.
std::string_view first_word(std::string_view text, bool& whole)
{
    size_t word = 0;
    while (word < text.size() && !is_space(static_cast<unsigned char>(text[word])))
        ++word;
    whole = word < text.size();
    return text.substr(0, word);
}

// The format, told by the first bytes: none yet while they end within what
// tells it (the first line of a text and the word after it, or the comments
// and the first word after them), unless they are the whole input (`all`).
std::optional<Format> format_of(std::string_view head, bool all)
{
    std::string_view rest = head;
    while (!rest.empty() && is_space(static_cast<unsigned char>(rest[0])))
        rest.remove_prefix(1);
    if (head.starts_with("ply\n") || head.starts_with("ply\r\n"))
        return Format::ply;
    bool whole = false;
    if (rest.starts_with("solid")) {
        // Text STL: text, and the word after the first line is a facet's
        // or the end; binary STL may begin with "solid" too.
        const size_t line_end = rest.find('\n');
        if (is_text(head)) {
            if (line_end == std::string_view::npos && !all)
                return std::nullopt;
            std::string_view after =
                line_end == std::string_view::npos ? "" : rest.substr(line_end + 1);
            while (!after.empty() && is_space(static_cast<unsigned char>(after[0])))
                after.remove_prefix(1);
            const std::string_view next = first_word(after, whole);
            if (!whole && !all)
                return std::nullopt;
            if (next.starts_with("facet") || next.starts_with("endsolid") || next.empty())
                return Format::stl_text;
        }
        return head.size() >= 84 ? Format::stl_binary : Format::stl_text;
    }
    if (!is_text(head) && head.size() >= 84)
        return Format::stl_binary;
    // OFF begins, after comments, with its keyword or its counts.
    while (!rest.empty()) {
        if (rest[0] == '#') {
            const size_t end = rest.find('\n');
            rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
        } else if (is_space(static_cast<unsigned char>(rest[0]))) {
            rest.remove_prefix(1);
        } else {
            break;
        }
    }
    const std::string_view first = first_word(rest, whole);
    if (!whole && !all)
        return std::nullopt;
    if (is_off_keyword(first) ||
        (!first.empty() && (std::isdigit(static_cast<unsigned char>(first[0])) != 0)))
        return Format::off;
    return Format::obj;
}

}  // namespace

Status read_mesh(Input& in, Mesh& mesh, unsigned threads)
{
    // The head grows until it tells the format: comments before an OFF
    // keyword may be of any length.
    Replay replay;
    replay.rest = &in;
    std::optional<Format> format;
    for (size_t head_size = 512; !format; head_size *= 2) {
        for (int c; replay.head.size() < head_size && (c = in.get()) >= 0;)
            replay.head += static_cast<char>(c);
        if (in.failed)
            return fail_system("Error reading input");
        format = format_of(replay.head, replay.head.size() < head_size);
    }

    // OFF's body may be read by threads, all at once: the input is read to
    // its end first (in blocks, then in one piece, no copy of what grows),
    // its end or failure kept for the readers. A build without threads (the
    // page) reads it as it comes, so that the page can show the reading go.
#ifdef ZWM_NO_THREADS
    constexpr bool at_once = false;
#else
    constexpr bool at_once = true;
#endif
    if (at_once && *format == Format::off) {
        // A file's bytes go straight to the head, which holds them all at
        // once; what comes beyond the room, or from a pipe, goes in blocks
        // joined after.
        struct stat file;
        const Source& source = in.source();
        if (source.read == nullptr && fstat(source.fd, &file) == 0 && S_ISREG(file.st_mode)) {
            const off_t at = lseek(source.fd, 0, SEEK_CUR);
            if (at >= 0 && file.st_size > at)
                replay.head.reserve(replay.head.size() + in.available() +
                                    static_cast<size_t>(file.st_size - at));
        }
        std::vector<std::string> blocks;
        size_t size = replay.head.size();
        while (in.available() > 0 || in.refill()) {
            if (blocks.empty() && replay.head.capacity() - replay.head.size() >= in.available()) {
                replay.head.append(in.data(), in.available());
            } else {
                if (blocks.empty() || blocks.back().size() >= (size_t{4} << 20)) {
                    blocks.emplace_back();
                    blocks.back().reserve((size_t{4} << 20) + in.available());
                }
                blocks.back().append(in.data(), in.available());
            }
            size += in.available();
            in.advance(in.available());
        }
        replay.failure = in.failed ? errno : 0;
        replay.rest = nullptr;
        replay.head.reserve(size);
        for (std::string& block : blocks) {
            replay.head += block;
            std::string().swap(block);
        }
    }
    Input text(Source{.read = read_replay, .context = &replay});
    Reader r{text, replay, mesh, false, 1, {}, {}, {}, threads};
    Status status = status_success;
    switch (*format) {
    case Format::off: status = read_off(r); break;
    case Format::obj: status = read_obj(r); break;
    case Format::stl_text: status = read_stl_text(r); break;
    case Format::stl_binary: status = read_stl_binary(r); break;
    case Format::ply: status = read_ply(r); break;
    }
    if (status != status_success)
        return status;
    if (mesh.face_count() == 0)
        return fail("The mesh has no faces\n");
    if (mesh.points.size() < 2)
        return fail("All points of the mesh are at one place\n");
    return status_success;
}

}  // namespace zwm::solidview
