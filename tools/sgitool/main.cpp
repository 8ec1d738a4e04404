// sgitool: describes and converts SGI images through the SGI filter module,
// which it loads at run time the way an imaging host loads its filters.
//
// Exit codes: 0 success, 1 a file could not be described or converted (or the
// module could not be loaded), 2 the command line is wrong.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "batch_command.h"
#include "command_line.h"
#include "convert.h"
#include "info_command.h"
#include "module_locator.h"
#include "output_file.h"
#include "processor_count.h"
#include "sample_image.h"
#include "task_pool.h"
#include "tool_error.h"

namespace {

constexpr const char* USAGE =
    "usage: sgitool info [--json] FILE...\n"
    "       sgitool convert [--raw] [--depth 8|24|32] [--max-memory SIZE] [--png-fast] IN OUT\n"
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
    "  --png-fast          PNG output compressed for speed: on one core the\n"
    "                      conversion takes about 60 % of the time, and the file is\n"
    "                      about 2 % larger for photographs, 2 to 3 times for flat\n"
    "                      graphics\n"
    "  --max-memory SIZE   most memory held for one image, e.g. 512M or 2G (default\n"
    "                      1G): the bitmap, and for PNG input the decoder's own\n"
    "                      blocks; SGI to PNG/PNM and PNM to SGI stream rows\n"
    "  --module PATH       the SGI filter module to load (also SGITOOL_MODULE)\n"
    "\n"
    "Exit codes: 0 success, 1 a file failed, 2 usage error.\n";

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
    // One file: its PNG output is compressed on every core.
    const unsigned cores = processorCount();
    TaskPool pool(cores - 1, cores);
    ConvertOptions options = cl.convert;
    options.pool = &pool;
    if (cl.command == "convert") {
        convertFile(module, cl.files[0], out, fileKindByName(out), options);
    } else {
        SampleRowSource source(cl.sampleWidth, cl.sampleHeight, cl.sampleChannels, cl.pattern);
        writeImage(module, source, "sample", out, fileKindByName(out), options);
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
        const CommandLine cl = parseCommandLine(args);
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
