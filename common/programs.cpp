// The six programs as the frame sees them: command-line shape, option
// letters, usage text, input mode and the messages of the end-of-run
// sequence. Everything else about a program is in its own folder.
#include "frame.h"

namespace zwm {

// The initialisers are positional and the last three are all strings, so swapping them still
// compiles: read error, early end of input, write error. The defaults in the usage text must match
// those of View: 0, 0 and -3.
const Program projview_program = {
    "projview",
    Shape::options_then_files,
    "t:n:d:",
    "usage: projview [/tx] [/nx] [/dx] [input_file [output_file]]\n"
    "\tIf file names are omitted, the standard i/o streams are used.\n"
    "\tOptions (with defaults):\n"
    "\t\t/t0   -  Latitude, degrees\n"
    "\t\t/n0   -  Longitude, degrees\n"
    "\t\t/d-3  -  Viewing distance.  Zero gives orthogonal projection.\n"
    "\t\t             Positive is in user units to object center.\n"
    "\t\t             Negative is relative to object size.\n"
    "\t\t             Default -3 is as in zwm.",
    "rt",
    "Error reading input",
    "Unexpected end of file on input",
    "Error during output",
};

// The letter s has no colon because /s takes no value. The usage text gives full sizes, 10000 by
// 7200, where PlotSettings holds the halves 5000 and 3600. The null message means that running out
// of input is no failure.
const Program penplot_program = {
    "penplot",
    Shape::options_then_files,
    "x:y:w:h:sp:",
    "usage: penplot [/s] [/xn] [/yn] [/wn] [/hn] [/pn] [input_file [output_file]]\n"
    "\tIf file names are omitted, the standard i/o streams are used.\n"
    "\tOptions (with defaults, numbers in plotter units):\n"
    "\t\t/s       -  Fit full (-1,-1) to (1,1) square\n"
    "\t\t            (default is maximum magnification)\n"
    "\t\t/x5450   -  Center x coordinate\n"
    "\t\t/y3825   -  Center y coordinate\n"
    "\t\t/w10000  -  Maximum width\n"
    "\t\t/h7200   -  Maximum height\n"
    "\t\t/p123456781234567  -  Mapping colours to pens\n",
    "rt",
    "Error on input",
    nullptr,
    "Error on output",
};

// With files_only there are no option letters to parse, hence the null pointer.
const Program linecad_program = {
    "linecad",
    Shape::files_only,
    nullptr,
    "usage: linecad [infile [outfile]]\n"
    "\tIf file names are omitted, the standard i/o streams are used.\n",
    "rt",
    "Error on input",
    nullptr,
    "Error on output",
};

// The message texts differ from polyin's in case as well as spelling, so the two entries can't
// share one set.
const Program facetin_program = {
    "facetin",
    Shape::options_then_files,
    "c:",
    "usage: facetin [/cn] [infile] [outfile]\n"
    "\tIf file names are omitted, the standard i/o streams are used.\n"
    "\tOptions (with defaults):\n"
    "\t\t/c9  -  colour\n",
    "rt",
    "error reading file",
    "unexpected end of file on input",
    // The misspelling is the message scripts have always matched.
    "eror writing output",
};

// The colon after c makes the colour a value of the option, as in /c9.
const Program polyin_program = {
    "polyin",
    Shape::options_then_files,
    "c:",
    "usage: polyin [/cn] [infile] [outfile]\n"
    "\tIf file names are omitted, the standard i/o streams are used.\n"
    "\tOptions (with defaults):\n"
    "\t\t/c9  -  colour\n",
    "rt",
    "Error reading file",
    "Unexpected end of file on input",
    "Error writing output",
};

// Alone among the six, this input is opened in binary: text mode may translate line ends on some
// platforms, which would alter the bytes read.
const Program segin_program = {
    "segin",
    Shape::files_only,
    nullptr,
    "usage: segin [infile [outfile]]\n"
    "\tIf file names are omitted, the standard i/o streams are used.\n",
    "rb",
    "Input error",
    nullptr,
    "Error on output",
};

}  // namespace zwm
