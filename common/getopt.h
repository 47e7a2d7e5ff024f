// The option parser of the programs that take options: the classic getopt
// interface, with '/' accepted beside '-' as the option prefix and "//"
// beside "--" as the end-of-options marker.
#pragma once

namespace zwm {

// Index of the next argument to scan; after the end value, the first operand.
extern int optind;
// Argument of the option letter just returned, or null.
extern char* optarg;
// Non-zero: the parser writes its messages to standard error.
extern int opterr;
// The option character examined last.
extern int optopt;

// Returns the next option letter, '?' for an unknown letter or a missing
// argument, or -1 when the options have ended.
int getopt(int argc, char* const argv[], const char* letters);

// Puts the parser state back to where a program run starts.
void getopt_reset();

}  // namespace zwm
