/*
 * Turns a program's argument words into option settings, a list of file names and a status. One
 * scan walks the words from left to right and sorts each into a file name, the mark that ends the
 * options, a long name or a group of letters. Names and letters are looked up in the program's
 * option table, and values go to the caller's setter, whose false return marks a bad value. The
 * first fault ends the scan with a message on standard error, by which time the options before it
 * have already been set.
 */
#include "command_line.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace zwm {

namespace {

// The options --help and --version, beside every program's own.
constexpr int help_key = -1, version_key = -2;
// Negative keys cannot equal a letter's code, which by_letter compares as an unsigned char from 0
// up.
constexpr OptionName help_option{help_key, "help", nullptr};
constexpr OptionName version_option{version_key, "version", nullptr};

const OptionName* by_letter(const Manners& manners, char letter)
{
    for (size_t k = 0; k < manners.option_count; ++k)
        if (manners.options[k].key == static_cast<unsigned char>(letter))
            return &manners.options[k];
    return nullptr;
}

// A long name as typed: the whole name, or the start of exactly one.
const OptionName* by_name(const Manners& manners, std::string_view typed, bool& ambiguous)
{
    // An exact name returns at once, even if it also begins longer names. Otherwise the starts are
    // counted over the program's options and then the two built-in ones: with an option "height"
    // in the table, "he" also begins "help", so starts is 2 and the name is ambiguous.
    const OptionName* started = nullptr;
    int starts = 0;
    auto whole = [&](const OptionName& option) {
        // An empty name, as in "--=5", would begin every option, so it matches none and is
        // reported as unknown.
        if (option.name == nullptr || typed.empty())
            return false;
        const std::string_view name = option.name;
        if (name == typed)
            return true;
        if (name.substr(0, typed.size()) == typed) {
            started = &option;
            ++starts;
        }
        return false;
    };
    for (size_t k = 0; k < manners.option_count; ++k)
        if (whole(manners.options[k]))
            return &manners.options[k];
    if (whole(help_option))
        return &help_option;
    if (whole(version_option))
        return &version_option;
    ambiguous = starts > 1;
    return starts == 1 ? started : nullptr;
}

}  // namespace

Status bad_command_line(const Program& program, const char* format, ...)
{
    std::string text = std::string(program.name) + ": ";
    va_list args;
    va_start(args, format);
    // vsnprintf cuts a longer message to 511 characters, and the hint is added afterwards, so a
    // very long argument cannot push it out.
    char what[512];
    std::vsnprintf(what, sizeof what, format, args);
    va_end(args);
    text += what;
    text += "\nTry '" + std::string(program.name) + " --help' for more information.\n";
    std::fputs(text.c_str(), stderr);
    return status_failure;
}

namespace {

Status name_bad_value(const Program& program, const OptionName& option, const char* value)
{
    std::fprintf(stderr, "%s: bad %s '%s'\n", program.name, option.value, value);
    return status_failure;
}

// Writes the usage or the version on standard output.
Status tell(const Program& program, const Streams& streams, const std::string& text)
{
    Output out(streams.standard_output);
    put(out, text);
    // Output is buffered until the flush, so a failed write shows up here and turns the status
    // into failure.
    if (!flush(out)) {
        std::fprintf(stderr, "%s: write error: %s\n", program.name, std::strerror(errno));
        return status_failure;
    }
    return status_success;
}

// A group of letters after "/" or "-", such as "/at30": each letter taken
// in turn, a letter with a value taking the rest of the word or, at its
// end, the next word.
struct Group {
    enum Fault { none, unknown_letter, needs_value, bad_value } fault = none;
    char letter = 0;
    const OptionName* option = nullptr;
    const char* value = nullptr;
    int words = 1;  // the words it takes
};

// Stops at the first fault or the first letter that takes a value. If a is a flag and t takes a
// value, "-at30" calls take for a with null and for t with "30", using one word; "-at" followed by
// "30" makes the same calls and uses two.
Group scan_group(const Manners& manners, int argc, char** argv, int at, const OptionSetter& take)
{
    Group group;
    for (const char* c = argv[at] + 1; *c != '\0'; ++c) {
        group.letter = *c;
        group.option = by_letter(manners, *c);
        if (group.option == nullptr) {
            group.fault = Group::unknown_letter;
            return group;
        }
        if (group.option->value == nullptr) {
            take(group.option->key, nullptr);
            continue;
        }
        if (c[1] != '\0') {
            group.value = c + 1;
        } else if (at + 1 < argc) {
            // The next word is the value whatever it begins with, so a negative number can be
            // given.
            group.value = argv[at + 1];
            group.words = 2;
        } else {
            group.fault = Group::needs_value;
            return group;
        }
        if (!take(group.option->key, group.value))
            group.fault = Group::bad_value;
        return group;
    }
    return group;
}

Status report(const Program& program, const char* word, const Group& group)
{
    switch (group.fault) {
    case Group::unknown_letter:
        // A word of two characters is the faulty option itself; in a longer one the message must
        // also say which letter failed.
        if (std::strlen(word) == 2)
            return bad_command_line(program, "unknown option '%s'", word);
        return bad_command_line(program, "unknown option '%c' in '%s'", group.letter, word);
    case Group::needs_value:
        return bad_command_line(program, "option '%c%c' needs a value (%s)", word[0], group.letter,
                                group.option->value);
    case Group::bad_value: return name_bad_value(program, *group.option, group.value);
    case Group::none: break;
    }
    return status_success;
}

}  // namespace

OurCommandLine scan_our_command_line(const Program& program, int argc, char** argv,
                                     const Streams& streams, const OptionSetter& set_option,
                                     const OptionSetter& check_option)
{
    const Manners& manners = *program.manners;
    OurCommandLine line;
    auto end = [&](Status status) {
        line.status = status;
        return line;
    };
    bool only_files = false;
    for (int at = 1; at < argc;) {
        const char* word = argv[at];
        // The tests run in this order so that word[1] is read only when word[0] is not the
        // terminator.
        if (only_files || word[0] == '\0' || word[1] == '\0' ||
            (word[0] != '-' && word[0] != '/')) {
            // A file name, "-" for a standard stream among them.
            line.files.push_back(word);
            ++at;
        } else if (std::strcmp(word, "--") == 0 || std::strcmp(word, "//") == 0) {
            only_files = true;
            ++at;
        } else if (word[0] == '-' && word[1] == '-') {
            const char* equals = std::strchr(word, '=');
            // "--width=30" gives the name "width" and the value "30"; "--width=" gives an empty
            // value and does not take the next word.
            const std::string_view typed =
                equals != nullptr
                    ? std::string_view(word + 2, static_cast<size_t>(equals - word - 2))
                    : word + 2;
            bool ambiguous = false;
            const OptionName* option = by_name(manners, typed, ambiguous);
            if (ambiguous)
                return end(bad_command_line(program, "option '--%.*s' is ambiguous",
                                            static_cast<int>(typed.size()), typed.data()));
            if (option == nullptr)
                return end(bad_command_line(program, "unknown option '%s'", word));
            ++at;
            // Comes before the built-in options are answered, so "--help=x" is refused too.
            if (option->value == nullptr && equals != nullptr)
                return end(bad_command_line(program, "option '--%s' takes no value", option->name));
            if (option->key == help_key)
                return end(tell(program, streams, program.usage));
            if (option->key == version_key)
                return end(
                    tell(program, streams,
                         std::string(program.name) + " (zwmtools) " + package_version + "\n"));
            const char* value = nullptr;
            if (option->value == nullptr) {
                // A flag: nothing to take.
            } else if (equals != nullptr) {
                value = equals + 1;
            } else if (at < argc) {
                value = argv[at++];
            } else {
                return end(bad_command_line(program, "option '--%s' needs a value (%s)",
                                            option->name, option->value));
            }
            if (!set_option(option->key, value))
                return end(name_bad_value(program, *option, value));
        } else {
            // Letters after "-" or "/". A word after "/" that is no valid
            // group is a file name where it can be one: it names an
            // existing file, or it has a further "/", as a path does.
            if (word[0] == '/') {
                // The trial goes through check_option, so set_option is not called for a word that
                // turns out to be a file name. A valid group wins even over an existing file of
                // that name; after "--" such a word is read as a file.
                const Group trial = scan_group(manners, argc, argv, at, check_option);
                if (trial.fault != Group::none &&
                    (streams.exists(word) || std::strchr(word + 1, '/') != nullptr)) {
                    line.files.push_back(word);
                    ++at;
                    continue;
                }
            }
            // "/zz" with unknown letters, no such file and no further "/" gets here and is
            // reported as an unknown option.
            const Group group = scan_group(manners, argc, argv, at, set_option);
            if (group.fault != Group::none)
                return end(report(program, word, group));
            at += group.words;
        }
    }
    if (line.files.size() > 2)
        return end(bad_command_line(program, "too many file names ('%s' and on)", line.files[2]));
    // Set only once every word has been accepted; help and version return earlier, with the status
    // of their writing.
    line.run = true;
    return line;
}

}  // namespace zwm
