// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "command_line.h"

#include <algorithm>
#include <iterator>

#include "quoted_name.h"
#include "sgi_format.h"

namespace {

// Turns the argument words into a CommandLine, or throws UsageError with the text to show.
// parseCommandLine looks up the command in COMMANDS, matches option words against that command's
// list and runs the Option's apply, which writes to the CommandLine; other words are collected as
// files. checkComplete comes last, because rules such as -q against -v, or --name against the
// output's kind, depend on words that may come in any order. A new option needs both an Option
// constant and a place in a command's list.
uint64_t parseCount(const std::string& text, const std::string& option, uint64_t max) {
    if (text.empty()) throw UsageError{option + " needs a number"};
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') throw UsageError{option + ": not a number: " + text};
        v = v * 10 + static_cast<uint64_t>(c - '0');
        // Tested after each digit, so v is at most max before the next multiplication. The largest
        // max passed here is 2^50, and ten times that still fits in 64 bits, so a long row of
        // digits is refused before it can wrap.
        if (v > max) throw UsageError{option + ": too large: " + text};
    }
    return v;
}

// SIZE of --max-memory and --max-spool: a number with a K, M, G or T suffix.
uint64_t parseSize(const std::string& given, const std::string& option) {
    std::string text = given;
    uint64_t scale = 1;
    if (!text.empty()) {
        switch (text.back()) {
            case 'k': case 'K': scale = uint64_t{1} << 10; break;
            case 'm': case 'M': scale = uint64_t{1} << 20; break;
            case 'g': case 'G': scale = uint64_t{1} << 30; break;
            case 't': case 'T': scale = uint64_t{1} << 40; break;
            default: break;
        }
        // A suffix alone, such as "K", leaves an empty text, which is refused as a missing number.
        if (scale != 1) text.pop_back();
    }
    // Errors echo the value as given, suffix included.
    uint64_t v = 0;
    try {
        v = parseCount(text, option, (uint64_t{1} << 50));
    } catch (const UsageError&) {
        // parseCount saw the text without its suffix, so its message is replaced by one that shows
        // the value as typed: "12xK" gives "not a number: 12xK". Once empty text and non-digits
        // are ruled out, too large is the only reason left.
        if (text.empty()) throw UsageError{option + " needs a number"};
        for (char c : text) {
            if (c < '0' || c > '9') throw UsageError{option + ": not a number: " + given};
        }
        throw UsageError{option + ": too large: " + given};
    }
    if (v == 0) throw UsageError{option + " must be above 0"};
    // Dividing the limit keeps the product below from overflowing. For T the scale is 2^40 and the
    // quotient 1024, so 1024T passes and 1025T is refused.
    if (v > (uint64_t{1} << 50) / scale) throw UsageError{option + " must be at most 1024T"};
    return v * scale;
}

// One option: its names, whether it takes a value, and what it sets.
struct Option {
    const char* name;
    const char* alias;  // another name, or null
    bool takesValue;
    // A plain function pointer, so the lambdas below capture nothing and reach the result only
    // through cl. They refuse a bad value by throwing UsageError.
    void (*apply)(CommandLine& cl, const std::string& value);
};

const Option HELP{"--help", "-h", false, [](CommandLine& cl, const std::string&) { cl.help = true; }};
const Option MODULE{"--module", nullptr, true,
                    [](CommandLine& cl, const std::string& v) { cl.module = v; }};
const Option JSON{"--json", nullptr, false,
                  [](CommandLine& cl, const std::string&) { cl.report = ReportFormat::Json; }};
// Writes the same field as --json, so the later of the two on the command line wins.
const Option JSON_LINES{"--json-lines", nullptr, false,
                        [](CommandLine& cl, const std::string&) { cl.report = ReportFormat::JsonLines; }};
const Option TABLES{"--tables", nullptr, false, [](CommandLine& cl, const std::string&) { cl.tables = true; }};
const Option NAME{"--name", nullptr, true, [](CommandLine& cl, const std::string& v) {
                      // IMAGENAME holds 80 bytes, the last of them the zero that ends the name.
                      if (v.size() >= SGI_IMAGENAME_SIZE) {
                          throw UsageError{"--name: at most " + std::to_string(SGI_IMAGENAME_SIZE - 1) +
                                           " bytes (the header holds the name in " +
                                           std::to_string(SGI_IMAGENAME_SIZE) + " with its ending zero), not " +
                                           std::to_string(v.size())};
                      }
                      cl.convert.name = v;
                      // Recorded apart from the name itself, so that an empty name (--name=) still
                      // counts as given when checkComplete looks at the output's kind.
                      cl.convert.nameGiven = true;
                  }};
const Option RAW{"--raw", nullptr, false,
                 [](CommandLine& cl, const std::string&) { cl.convert.raw = true; }};
const Option DEPTH{"--depth", nullptr, true, [](CommandLine& cl, const std::string& v) {
                       // Comparing whole strings first means std::stoi gets only these three texts
                       // and cannot throw; "08" is refused.
                       if (v != "8" && v != "24" && v != "32") throw UsageError{"--depth must be 8, 24 or 32"};
                       cl.convert.depth = static_cast<int32_t>(std::stoi(v));
                   }};
const Option BITS{"--bits", nullptr, true, [](CommandLine& cl, const std::string& v) {
                      if (v != "8" && v != "16") throw UsageError{"--bits must be 8 or 16"};
                      cl.convert.bits = static_cast<int32_t>(std::stoi(v));
                  }};
const Option MAX_MEMORY{"--max-memory", nullptr, true, [](CommandLine& cl, const std::string& v) {
                            cl.convert.maxMemory = parseSize(v, "--max-memory");
                        }};
const Option MAX_SPOOL{"--max-spool", nullptr, true, [](CommandLine& cl, const std::string& v) {
                           cl.convert.maxSpool = parseSize(v, "--max-spool");
                       }};
const Option PNG_FAST{"--png-fast", nullptr, false, [](CommandLine& cl, const std::string&) {
                          cl.convert.pngCompression = PngCompression::Fast;
                      }};
const Option TO{"--to", nullptr, true, [](CommandLine& cl, const std::string& v) {
                    cl.to = fileKindByFormatName(v);
                    if (cl.to == FileKind::Unknown) throw UsageError{"--to must be sgi, png, pam, ppm or pgm"};
                }};
const Option OUTPUT_DIR{"-o", "--output-dir", true, [](CommandLine& cl, const std::string& v) {
                            cl.directory = v;
                            if (cl.directory.empty()) throw UsageError{"-o needs a directory"};
                            // This flag, not the number of files, is what makes checkComplete
                            // apply the batch rules instead of the single-output ones.
                            cl.batch = true;
                        }};
const Option JOBS{"-j", "--jobs", true, [](CommandLine& cl, const std::string& v) {
                      const std::string limit = "-j must be at most " + std::to_string(MAX_JOBS);
                      try {
                          cl.jobs = static_cast<int>(parseCount(v, "-j", MAX_JOBS));
                      } catch (const UsageError& e) {
                          // The case is recognised by parseCount's wording, so the two texts must
                          // change together. The user then sees the limit itself instead of the
                          // number typed; other errors pass through unchanged.
                          if (e.message.find("too large") != std::string::npos) throw UsageError{limit};
                          throw;
                      }
                      if (cl.jobs == 0) throw UsageError{"-j must be at least 1"};
                  }};
const Option NO_SYNC{"--no-sync", nullptr, false,
                     [](CommandLine& cl, const std::string&) { cl.convert.sync = false; }};
const Option NO_CLOBBER{"--no-clobber", "-n", false,
                        [](CommandLine& cl, const std::string&) { cl.convert.noClobber = true; }};
const Option FILES_FROM{"--files-from", nullptr, true, [](CommandLine& cl, const std::string& v) {
                            if (v.empty()) throw UsageError{"--files-from needs a LIST file (or -)"};
                            // Only the name is stored here. checkBatch accepts it in place of FILE
                            // arguments, and checkSingle refuses it.
                            cl.filesFrom = v;
                        }};
const Option NUL{"-0", "--null", false, [](CommandLine& cl, const std::string&) { cl.nulSeparated = true; }};
const Option QUIET{"-q", "--quiet", false, [](CommandLine& cl, const std::string&) { cl.quiet = true; }};
const Option VERBOSE{"-v", "--verbose", false,
                     [](CommandLine& cl, const std::string&) { cl.verbose = true; }};
const Option SIZE{"--size", nullptr, true, [](CommandLine& cl, const std::string& v) {
                      // Splits at the first x: for "640x480" it is at 3, giving "640" and "480".
                      // "640x" fails in parseCount for want of a number, and "1x2x3" because "2x3"
                      // is not one. The limit of 2^20 a side keeps both casts to int32_t in range.
                      const size_t x = v.find('x');
                      if (x == std::string::npos) throw UsageError{"--size must be WIDTHxHEIGHT"};
                      cl.sampleWidth = static_cast<int32_t>(parseCount(v.substr(0, x), "--size", 1u << 20));
                      cl.sampleHeight = static_cast<int32_t>(parseCount(v.substr(x + 1), "--size", 1u << 20));
                      if (cl.sampleWidth == 0 || cl.sampleHeight == 0) {
                          throw UsageError{"--size must be at least 1x1"};
                      }
                  }};
const Option CHANNELS{"--channels", nullptr, true, [](CommandLine& cl, const std::string& v) {
                          if (v != "1" && v != "2" && v != "3" && v != "4") {
                              throw UsageError{"--channels must be 1, 2, 3 or 4"};
                          }
                          cl.sampleChannels = static_cast<int32_t>(std::stoi(v));
                      }};
const Option PATTERN{"--pattern", nullptr, true, [](CommandLine& cl, const std::string& v) {
                         if (!samplePatternByName(v, &cl.pattern)) {
                             throw UsageError{"--pattern must be photo or graphic"};
                         }
                     }};

// Every command's options; one that another command takes is refused by
// name ("does not apply"), any other as unknown.
struct Command {
    const char* name;
    std::vector<const Option*> options;
};

// The lists decide what a command accepts: --bits stands under convert and sample only, so "info
// --bits 8" is answered with "--bits does not apply to info".
const Command COMMANDS[] = {
    {"info", {&HELP, &MODULE, &JSON, &JSON_LINES, &TABLES, &MAX_SPOOL}},
    {"check", {&HELP, &JSON, &JSON_LINES, &MAX_SPOOL}},
    {"compare", {&HELP, &MODULE, &MAX_MEMORY, &MAX_SPOOL}},
    {"convert", {&HELP, &MODULE, &RAW, &DEPTH, &BITS, &NAME, &MAX_MEMORY, &MAX_SPOOL, &PNG_FAST, &TO, &OUTPUT_DIR, &JOBS,
                 &NO_CLOBBER, &NO_SYNC, &FILES_FROM, &NUL, &JSON, &QUIET, &VERBOSE}},
    {"sample", {&HELP, &MODULE, &RAW, &NAME, &SIZE, &CHANNELS, &BITS, &PATTERN, &MAX_MEMORY, &TO}},
};

// Names must match in full; a shortened long option is not found.
bool named(const Option& o, const std::string& a) {
    return a == o.name || (o.alias != nullptr && a == o.alias);
}

const Option* find(const Command& command, const std::string& a) {
    const auto it = std::find_if(command.options.begin(), command.options.end(),
                                 [&](const Option* o) { return named(*o, a); });
    return it == command.options.end() ? nullptr : *it;
}

bool anyCommandTakes(const std::string& a) {
    return std::any_of(std::begin(COMMANDS), std::end(COMMANDS),
                       [&](const Command& c) { return find(c, a) != nullptr; });
}

// PGM and PPM hold one layout each: --depth asking for another is a
// contradiction on the command line.
void checkDepthFits(FileKind kind, int32_t depth) {
    // Zero in either place means there is nothing to compare: no depth asked for, or a format
    // without one fixed channel count.
    if (depth == 0 || imageFormat(kind).fixedChannels == 0) return;
    // Eight bits for each channel: three fixed channels make 24, so --depth 24 passes and --depth
    // 32 is refused.
    const int32_t fixed = 8 * imageFormat(kind).fixedChannels;
    if (depth != fixed) {
        throw UsageError{std::string(imageFormat(kind).name) + " holds " + std::to_string(fixed) +
                         " bits per pixel, not " + std::to_string(depth) + " (use pam or png)"};
    }
}

// Looks only at what the command line itself holds; names that come from the --files-from list are
// not examined here.
void checkBatch(const CommandLine& cl) {
    if (cl.to == FileKind::Unknown) throw UsageError{"batch conversion (-o DIR) needs --to KIND"};
    if (cl.files.empty() && cl.filesFrom.empty()) {
        throw UsageError{"convert -o DIR needs at least one FILE (or --files-from LIST)"};
    }
    if (std::find(cl.files.begin(), cl.files.end(), "-") != cl.files.end()) {
        throw UsageError{"standard input (-) cannot be converted in a batch"};
    }
    checkDepthFits(cl.to, cl.convert.depth);
}

// Reached by sample and by convert without -o. The file counts are tested before files.back() is
// read, which would be undefined on an empty list.
void checkSingle(const CommandLine& cl) {
    if (!cl.filesFrom.empty()) throw UsageError{"--files-from applies to batch conversion (-o DIR)"};
    if (cl.report != ReportFormat::Text) throw UsageError{"--json applies to batch conversion (-o DIR)"};
    if (cl.command == "convert" && cl.files.size() != 2) {
        throw UsageError{"convert needs IN and OUT (or -o DIR FILE...)"};
    }
    if (cl.command == "sample" && cl.files.size() != 1) throw UsageError{"sample needs one OUT"};
    const std::string& out = cl.files.back();
    const bool toStdout = out == "-";
    // "-" has no extension to tell the kind from, so this gives a clearer message than the general
    // one below.
    if (toStdout && cl.to == FileKind::Unknown) {
        throw UsageError{"the format of standard output (-) needs --to KIND"};
    }
    if (toStdout && cl.convert.noClobber) throw UsageError{"--no-clobber does not apply to standard output"};
    const FileKind kind = singleOutputKind(cl);
    if (kind == FileKind::Unknown) {
        throw UsageError{"cannot tell the output format of " + quotedName(out) +
                         " from its extension (.sgi .rgb .rgba .bw .int .inta .png .pgm "
                         ".ppm .pam .pnm); name it with --to KIND"};
    }
    checkDepthFits(kind, cl.convert.depth);
}

// The whole command line once read: what each command needs besides its options.
void checkComplete(const CommandLine& cl) {
    // The rules that hold for every command come first, then those of commands that only read
    // files, then those of convert and sample.
    if (cl.quiet && cl.verbose) throw UsageError{"-q and -v exclude each other"};
    if (cl.nulSeparated && cl.filesFrom.empty()) throw UsageError{"-0 applies to --files-from LIST"};
    if ((cl.command == "info" || cl.command == "check") && cl.files.empty()) {
        throw UsageError{cl.command + " needs at least one FILE"};
    }
    if (cl.command == "compare") {
        if (cl.files.size() != 2) throw UsageError{"compare needs two files, A and B"};
        return;
    }
    // These two must leave before checkSingle, which would refuse the --json they accept.
    if (cl.command == "info" || cl.command == "check") return;
    // Only convert lists -o, so sample always takes the other branch.
    if (cl.batch) {
        checkBatch(cl);
    } else {
        checkSingle(cl);
    }
    // The checks above have made sure that the kind is known and, for a single output, that there
    // is a last file to take it from.
    const FileKind out = cl.batch ? cl.to : singleOutputKind(cl);
    if (cl.convert.nameGiven && out != FileKind::Sgi) throw UsageError{"--name applies to SGI output only"};
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& args) {
    CommandLine cl;
    // The command must be the first word, and args must hold at least that one.
    cl.command = args[0];
    const auto command = std::find_if(std::begin(COMMANDS), std::end(COMMANDS),
                                      [&](const Command& c) { return cl.command == c.name; });
    if (command == std::end(COMMANDS)) throw UsageError{"unknown command: " + cl.command};

    bool optionsEnded = false;
    for (size_t i = 1; i < args.size(); ++i) {
        std::string a = args[i];
        // A lone "-" counts as a file, standing for a standard stream. After "--" every word is a
        // file, even one that starts with a dash.
        if (optionsEnded || a.empty() || a[0] != '-' || a == "-") {
            cl.files.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        // A value given in the same word: --name=VALUE, or -jN and -oDIR.
        std::string value;
        // Kept apart from value because "--name=" gives an empty one, which must not make the next
        // word be taken in its place.
        bool inlineValue = false;
        // Splits at the first equals sign, so "--name=a=b" sets the name to "a=b".
        if (const size_t eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = a.substr(eq + 1);
            a.resize(eq);
            inlineValue = true;
        } else if (a.size() > 2 && a[1] != '-' && (a[1] == 'j' || a[1] == 'o')) {
            // Only -j and -o take a value this way: "-j8" becomes "-j" and "8", while "-qv" stays
            // whole and is refused as unknown.
            value = a.substr(2);
            a.resize(2);
            inlineValue = true;
        }
        const Option* option = find(*command, a);
        if (option == nullptr) {
            // Asked only after the command's own list has failed, to tell a misplaced option from
            // a misspelt one.
            if (anyCommandTakes(a)) throw UsageError{a + " does not apply to " + cl.command};
            throw UsageError{"unknown option: " + a};
        }
        if (option->takesValue && !inlineValue) {
            if (i + 1 >= args.size()) throw UsageError{a + " needs a value"};
            // The next word is taken whatever it looks like, so "--name --raw" sets the name to
            // "--raw". Advancing i keeps it from being read again as an option or a file.
            value = args[++i];
        }
        option->apply(cl, value);
    }
    // With --help the command may be incomplete, as in "convert --help" without files. Unknown
    // options and bad values have been refused by then all the same.
    if (!cl.help) checkComplete(cl);
    return cl;
}

// An explicit --to wins over the extension of the last file. Without it there must be at least one
// file, which checkSingle establishes before calling.
FileKind singleOutputKind(const CommandLine& cl) {
    return cl.to != FileKind::Unknown ? cl.to : fileKindByName(cl.files.back());
}
