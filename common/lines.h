// Lines read whole, whatever their length. Lines pass through in pieces,
// so memory stays constant; a line that is searched is kept only as far as
// it is searched.
#pragma once

#include <string>

#include "input.h"
#include "output.h"

namespace zwm {

enum class Line {
    none,          // nothing could be read (the input had ended), or a read failed
    complete,      // read up to and including its line end
    unterminated,  // the input ended before a line end
};

// Copies the rest of the current line, its line end included, to `out`;
// with `out` null the line is only consumed.
Line copy_line(Input& in, Output* out);

// Reads the rest of the current line, its line end included; keeps its
// first `most` bytes in `line` and reads the rest without keeping it. As
// fgets leaves its buffer, `line` holds the bytes read before a read error
// even though the line counts as not read: the drawing's first line is
// searched whatever the read returned.
Line read_line(Input& in, std::string& line, size_t most);

}  // namespace zwm
