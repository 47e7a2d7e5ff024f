/*
 * Each call yields one option letter, so a caller loops until -1 and then finds the first operand
 * at optind. Between calls the place is kept in globals, optind for the word and scan_position for
 * the letter within it, which lets one word hold several letters. A second command line in the
 * same process needs getopt_reset() first.
 */
#include "getopt.h"

#include <cstdio>
#include <cstring>

namespace zwm {

int optind = 1;
char* optarg = nullptr;
int opterr = 1;
int optopt = 0;

// Index of the next letter within the option word being scanned; 1 means
// that no word is in progress.
static int scan_position = 1;

void getopt_reset()
{
    optind = 1;
    optarg = nullptr;
    opterr = 1;
    optopt = 0;
    scan_position = 1;
}

static bool is_prefix(char c) { return c == '-' || c == '/'; }

static void complain(const char* argv0, const char* what, int c)
{
    if (opterr)
        std::fprintf(stderr, "%s%s%c\n", argv0, what, c);
}

int getopt(int argc, char* const argv[], const char* letters)
{
    // Options can end only between words: within a word a letter is still to come, since
    // scan_position returns to 1 once a word is used up.
    if (scan_position == 1) {
        if (optind >= argc)
            return -1;
        const char* w = argv[optind];
        if (!is_prefix(w[0]) || w[1] == '\0')
            return -1;  // an operand, a lone prefix included
        if (w[1] == w[0] && w[2] == '\0') {
            ++optind;  // "--" or "//" ends the options and is consumed
            return -1;
        }
    }

    const char* w = argv[optind];
    int c = static_cast<unsigned char>(w[scan_position]);
    optopt = c;
    // ':' in `letters` only marks a letter that takes a value, so strchr must not match it as an
    // option.
    const char* entry = c == ':' ? nullptr : std::strchr(letters, c);

    if (entry == nullptr) {
        complain(argv[0], ": illegal option -- ", c);
        if (w[++scan_position] == '\0') {
            ++optind;
            scan_position = 1;
        }
        return '?';
    }

    if (entry[1] == ':') {
        // With "c:" in `letters`, "-c5" and "-c 5" both give "5".
        if (w[scan_position + 1] != '\0') {
            optarg = const_cast<char*>(&w[scan_position + 1]);
            ++optind;
        } else if (++optind >= argc) {
            complain(argv[0], ": option requires an argument -- ", c);
            scan_position = 1;
            return '?';
        } else {
            optarg = argv[optind++];
        }
        scan_position = 1;
        return c;
    }

    if (w[++scan_position] == '\0') {
        scan_position = 1;
        ++optind;
    }
    optarg = nullptr;
    return c;
}

}  // namespace zwm
