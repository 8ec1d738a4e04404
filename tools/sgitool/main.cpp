// sgitool: describes and converts SGI images through the SGI filter module,
// which it loads at run time the way an imaging host loads its filters.
//
// Exit codes: 0 success, 1 a file could not be described or converted (or the
// module could not be loaded), 2 the command line is wrong.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "batch_command.h"
#include "convert.h"
#include "info_command.h"
#include "module_locator.h"
#include "output_file.h"
#include "sample_image.h"
#include "tool_error.h"

namespace {

constexpr const char* USAGE =
    "usage: sgitool info [--json] FILE...\n"
    "       sgitool convert [--raw] [--depth 8|24|32] [--max-memory SIZE] IN OUT\n"
    "       sgitool convert --to sgi|png|pam|ppm|pgm -o DIR [-j N] [options] FILE...\n"
    "       sgitool sample [--size WxH] [--channels 1|3|4] [--pattern photo|graphic] [--raw] OUT\n"
    "       sgitool --help | --version\n";

constexpr const char* HELP =
    "\n"
    "Describes and converts SGI images (.sgi .rgb .rgba .bw .int .inta) to and from\n"
    "PNG and binary PNM (.pgm .ppm .pam, .pnm); formats are chosen by extension.\n"
    "\n"
    "  info FILE...        one line per file: format, size, bits per pixel,\n"
    "                      compression, byte size; --json prints JSON objects\n"
    "  convert IN OUT      converts one file; the output appears only when the\n"
    "                      conversion succeeded\n"
    "  convert --to KIND -o DIR FILE...\n"
    "                      converts every FILE into DIR on -j N threads (default:\n"
    "                      one per core); failures are listed at the end\n"
    "  sample OUT          writes a generated test image (default 256x256 RGB photo)\n"
    "\n"
    "Options:\n"
    "  --raw               SGI output uncompressed (default: run-length)\n"
    "  --depth 8|24|32     output channels: grey, RGB or RGBA (default: those of the\n"
    "                      input; PGM is always 8 and PPM always 24)\n"
    "  --max-memory SIZE   largest image held in memory, e.g. 512M or 2G (default 1G);\n"
    "                      SGI to PNG/PNM and PNM to SGI stream rows and need none\n"
    "  --module PATH       the SGI filter module to load (also SGITOOL_MODULE)\n"
    "\n"
    "Exit codes: 0 success, 1 a file failed, 2 usage error.\n";

struct UsageError {
    std::string message;
};

struct CommandLine {
    std::string command;
    std::vector<std::string> files;
    std::string module;
    bool json = false;
    bool help = false;
    ConvertOptions convert;
    FileKind to = FileKind::Unknown;
    std::string directory;
    bool batch = false;
    int jobs = 0;
    int32_t sampleWidth = 256;
    int32_t sampleHeight = 256;
    int32_t sampleChannels = 3;
    SamplePattern pattern = SamplePattern::Photo;
};

uint64_t parseCount(const std::string& text, const std::string& option, uint64_t max) {
    if (text.empty()) throw UsageError{option + " needs a number"};
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') throw UsageError{option + ": not a number: " + text};
        v = v * 10 + static_cast<uint64_t>(c - '0');
        if (v > max) throw UsageError{option + ": too large: " + text};
    }
    return v;
}

uint64_t parseSize(const std::string& given) {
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
        if (scale != 1) text.pop_back();
    }
    // Errors echo the value as given, suffix included.
    uint64_t v = 0;
    try {
        v = parseCount(text, "--max-memory", (uint64_t{1} << 50));
    } catch (const UsageError&) {
        if (text.empty()) throw UsageError{"--max-memory needs a number"};
        for (char c : text) {
            if (c < '0' || c > '9') throw UsageError{"--max-memory: not a number: " + given};
        }
        throw UsageError{"--max-memory: too large: " + given};
    }
    if (v == 0) throw UsageError{"--max-memory must be above 0"};
    if (v > (uint64_t{1} << 50) / scale) throw UsageError{"--max-memory must be at most 1024T"};
    return v * scale;
}

CommandLine parse(const std::vector<std::string>& args) {
    CommandLine cl;
    cl.command = args[0];
    if (cl.command != "info" && cl.command != "convert" && cl.command != "sample") {
        throw UsageError{"unknown command: " + cl.command};
    }
    bool optionsEnded = false;
    for (size_t i = 1; i < args.size(); ++i) {
        std::string a = args[i];
        if (optionsEnded || a.empty() || a[0] != '-' || a == "-") {
            cl.files.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        std::string value;
        bool inlineValue = false;
        if (const size_t eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = a.substr(eq + 1);
            a.resize(eq);
            inlineValue = true;
        } else if (a.size() > 2 && a[1] != '-' && (a[1] == 'j' || a[1] == 'o')) {
            value = a.substr(2);  // -j8, -oDIR
            a.resize(2);
            inlineValue = true;
        }
        auto takeValue = [&]() -> std::string {
            if (inlineValue) return value;
            if (i + 1 >= args.size()) throw UsageError{a + " needs a value"};
            return args[++i];
        };
        auto allowed = [&](std::initializer_list<const char*> commands) {
            for (const char* c : commands) {
                if (cl.command == c) return;
            }
            throw UsageError{a + " does not apply to " + cl.command};
        };
        if (a == "--help" || a == "-h") {
            cl.help = true;
        } else if (a == "--module") {
            cl.module = takeValue();
        } else if (a == "--json") {
            allowed({"info"});
            cl.json = true;
        } else if (a == "--raw") {
            allowed({"convert", "sample"});
            cl.convert.raw = true;
        } else if (a == "--depth") {
            allowed({"convert"});
            const std::string v = takeValue();
            if (v != "8" && v != "24" && v != "32") throw UsageError{"--depth must be 8, 24 or 32"};
            cl.convert.depth = static_cast<int32_t>(std::stoi(v));
        } else if (a == "--max-memory") {
            allowed({"convert"});
            cl.convert.maxMemory = parseSize(takeValue());
        } else if (a == "--to") {
            allowed({"convert"});
            const std::string v = takeValue();
            cl.to = fileKindByFormatName(v);
            if (cl.to == FileKind::Unknown) throw UsageError{"--to must be sgi, png, pam, ppm or pgm"};
            cl.batch = true;
        } else if (a == "-o" || a == "--output-dir") {
            allowed({"convert"});
            cl.directory = takeValue();
            if (cl.directory.empty()) throw UsageError{"-o needs a directory"};
            cl.batch = true;
        } else if (a == "-j" || a == "--jobs") {
            allowed({"convert"});
            cl.jobs = static_cast<int>(parseCount(takeValue(), "-j", 1024));
            if (cl.jobs == 0) throw UsageError{"-j must be at least 1"};
        } else if (a == "--size") {
            allowed({"sample"});
            const std::string v = takeValue();
            const size_t x = v.find('x');
            if (x == std::string::npos) throw UsageError{"--size must be WIDTHxHEIGHT"};
            cl.sampleWidth = static_cast<int32_t>(parseCount(v.substr(0, x), "--size", 1u << 20));
            cl.sampleHeight = static_cast<int32_t>(parseCount(v.substr(x + 1), "--size", 1u << 20));
            if (cl.sampleWidth == 0 || cl.sampleHeight == 0) throw UsageError{"--size must be at least 1x1"};
        } else if (a == "--channels") {
            allowed({"sample"});
            const std::string v = takeValue();
            if (v != "1" && v != "3" && v != "4") throw UsageError{"--channels must be 1, 3 or 4"};
            cl.sampleChannels = static_cast<int32_t>(std::stoi(v));
        } else if (a == "--pattern") {
            allowed({"sample"});
            if (!samplePatternByName(takeValue(), &cl.pattern)) {
                throw UsageError{"--pattern must be photo or graphic"};
            }
        } else {
            throw UsageError{"unknown option: " + a};
        }
    }
    if (cl.help) return cl;
    if (cl.command == "info" && cl.files.empty()) throw UsageError{"info needs at least one FILE"};
    if (cl.command == "convert") {
        if (cl.batch) {
            if (cl.to == FileKind::Unknown || cl.directory.empty()) {
                throw UsageError{"batch conversion needs both --to KIND and -o DIR"};
            }
            if (cl.files.empty()) throw UsageError{"convert --to needs at least one FILE"};
        } else {
            if (cl.jobs != 0) throw UsageError{"-j applies to batch conversion (--to KIND -o DIR)"};
            if (cl.files.size() != 2) throw UsageError{"convert needs IN and OUT (or --to KIND -o DIR FILE...)"};
        }
    }
    if (cl.command == "sample" && cl.files.size() != 1) throw UsageError{"sample needs one OUT"};
    for (const std::string& out : cl.command == "info" || cl.batch
                                      ? std::vector<std::string>{}
                                      : std::vector<std::string>{cl.files.back()}) {
        if (fileKindByName(out) == FileKind::Unknown) {
            throw UsageError{"cannot tell the output format of " + out +
                             " from its extension (.sgi .rgb .rgba .bw .int .inta .png .pgm "
                             ".ppm .pam .pnm)"};
        }
    }
    return cl;
}

int run(const CommandLine& cl) {
    FilterModule module{};
    loadFilterModule(cl.module, &module);
    if (cl.command == "info") return runInfo(module, cl.files, cl.json);
    if (cl.command == "convert" && cl.batch) {
        BatchOptions b;
        b.to = cl.to;
        b.directory = cl.directory;
        b.jobs = cl.jobs;
        b.convert = cl.convert;
        return runBatch(module, cl.files, b);
    }
    const std::string& out = cl.files.back();
    if (cl.command == "convert") {
        convertFile(module, cl.files[0], out, fileKindByName(out), cl.convert);
    } else {
        SampleRowSource source(cl.sampleWidth, cl.sampleHeight, cl.sampleChannels, cl.pattern);
        writeImage(module, source, "sample", out, fileKindByName(out), cl.convert);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    OutputFile::initialise();
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        std::fputs(USAGE, stdout);
        std::fputs(HELP, stdout);
        return 0;
    }
    if (args[0] == "--version") {
        std::printf("sgitool %s\n", SGITOOL_VERSION);
        return 0;
    }
    try {
        const CommandLine cl = parse(args);
        if (cl.help) {
            std::fputs(USAGE, stdout);
            std::fputs(HELP, stdout);
            return 0;
        }
        return run(cl);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "sgitool: %s\n%s", e.message.c_str(), USAGE);
        return 2;
    } catch (const ToolError& e) {
        std::fprintf(stderr, "sgitool: %s\n", e.what());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sgitool: %s\n", e.what());
        return 1;
    }
}
