// Lines read whole, whatever their length. Lines pass through in pieces,
// so memory stays constant; only a line that must be searched is held.
#pragma once

#include <cstdio>
#include <string>

namespace zwm {

enum class Line {
    none,          // nothing could be read (the input had ended), or a read failed
    complete,      // read up to and including its line end
    unterminated,  // the input ended or failed before a line end
};

// Copies the rest of the current line, its line end included, to `out`;
// with `out` null the line is only consumed.
Line copy_line(std::FILE* in, std::FILE* out);

// Reads the rest of the current line, its line end included, into `line`;
// `line` is empty when no line could be read.
Line read_line(std::FILE* in, std::string& line);

}  // namespace zwm
