// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// sgitool: describes and converts SGI images through the SGI filter module,
// which it loads at run time the way an imaging host loads its filters, and
// checks SGI files by reading them itself, without the module.
//
// Exit codes: 0 success; 1 a file could not be described or converted (or the
// module could not be loaded), is damaged (check) or differs (compare); 2 the
// command line is wrong or contradicts itself, or compare could not read an
// image.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "batch_command.h"
#include "check_command.h"
#include "command_line.h"
#include "compare_command.h"
#include "convert.h"
#include "entry_point.h"
#include "file_list.h"
#include "file_report.h"
#include "host_bitmap.h"
#include "info_command.h"
#include "memory_limits.h"
#include "module_locator.h"
#include "output_file.h"
#include "processor_count.h"
#include "sample_image.h"
#include "standard_descriptors.h"
#include "standard_output.h"
#include "system_files.h"
#include "task_pool.h"
#include "tool_error.h"

namespace {

// Kept apart from HELP because a usage error prints this part alone, on standard error, while a
// request for help prints both on standard output.
constexpr const char* USAGE =
    "usage: sgitool info [--json | --json-lines] [--tables] FILE...\n"
    "       sgitool check [--json | --json-lines] FILE...\n"
    "       sgitool compare [--max-memory SIZE] A B\n"
    "       sgitool convert [--to KIND] [--raw] [--depth 8|24|32] [--bits 8|16] [--name TEXT] [-n]\n"
    "                       [--png-fast] [-j N] [--no-sync] [options] IN OUT\n"
    "       sgitool convert --to KIND -o DIR [-j N] [--files-from LIST [-0]] [--json] [options] FILE...\n"
    "       sgitool sample [--size WxH] [--channels 1|2|3|4] [--bits 8|16] [--pattern photo|graphic]\n"
    "                      [--raw] [--name TEXT] OUT\n"
    "       sgitool --help | --version\n";

// Starts with an empty line since it is printed straight after USAGE. The defaults and limits it
// quotes are plain text: changing one in the code does not change it here.
constexpr const char* HELP =
    "\n"
    "Converts SGI images (.sgi .rgb .rgba .bw .int .inta) to and from PNG and PNM\n"
    "(.pgm .ppm .pam, .pnm; plain P1-P3 and PBM are read too), describes them and\n"
    "checks them for damage. An input's format is told from its first bytes,\n"
    "whatever its name; an output's from its extension, or from --to. IN or FILE\n"
    "\"-\" is standard input, OUT \"-\" standard output (with --to); pipes and FIFOs\n"
    "work as files do. The manual page, sgitool(1), tells everything.\n"
    "\n"
    "  info FILE...        one line per file: size, channels, bits per sample,\n"
    "                      compression, file size, name; --json gives an array of\n"
    "                      records, --json-lines one record a line, --tables each\n"
    "                      run-length row's start and length\n"
    "  check FILE...       what is damaged or unusual in each file, one line per\n"
    "                      finding; --json gives the findings\n"
    "  compare A B         whether two images (any kind) hold equal samples\n"
    "  convert IN OUT      converts one file; the output appears only when the\n"
    "                      conversion succeeded\n"
    "  convert --to KIND -o DIR FILE...\n"
    "                      converts every FILE into DIR on -j N threads (default:\n"
    "                      one per core); failures are listed at the end\n"
    "  sample OUT          writes a generated test image (default 256x256 RGB photo)\n"
    "\n"
    "Options:\n"
    "  --to KIND           output format: sgi, png, pam, ppm or pgm\n"
    "  --raw               SGI output uncompressed (default: run-length)\n"
    "  --depth 8|24|32     output channels: grey, RGB or RGBA (default: .bw 8,\n"
    "                      .rgb 24, .rgba 32, else those of the input, grey with\n"
    "                      alpha included; PGM is always 8 and PPM always 24)\n"
    "  --bits 8|16         output bits per sample (default: those of the input, so\n"
    "                      16-bit files stay 16-bit); 8 narrows by (v + 128) / 257\n"
    "  --name TEXT         the image name of SGI output, at most 79 bytes (default:\n"
    "                      an SGI input's own)\n"
    "  --png-fast          PNG output compressed for speed: on one core the\n"
    "                      conversion takes about 60 % of the time, and the file is\n"
    "                      about 2 % larger for photographs, 2 to 3 times for flat\n"
    "                      graphics\n"
    "  --max-memory SIZE   most memory held for one image, e.g. 512M or 2G (default\n"
    "                      1G): the bitmap, and for PNG input the decoder's own\n"
    "                      blocks; SGI to PNG/PNM and PNM to SGI stream rows;\n"
    "                      also the largest image that sample makes\n"
    "  -j, --jobs N        threads: a batch's, or those that compress one\n"
    "                      conversion's PNG output (default: one per core)\n"
    "  --max-spool SIZE    most bytes of a piped SGI or PNM input held in a\n"
    "                      temporary file (default 1G); a pipe is read no further\n"
    "                      than its image: header, tables and rows, or raster\n"
    "  -n, --no-clobber    leave outputs that exist alone (skipped, not failed)\n"
    "  --no-sync           do not wait for outputs to reach the disk, for scratch\n"
    "                      work: a power cut may then leave an output empty. The\n"
    "                      wait costs about 0.15 s for a 4096x4096 image and\n"
    "                      0.4 ms a file in a batch of small ones (measured on an\n"
    "                      ext4 virtual disk)\n"
    "  --files-from LIST   batch: the names in LIST too, one a line (\"-\": standard\n"
    "                      input); -0: each ended by NUL instead\n"
    "  --json              batch: a JSON line per file on standard output (name,\n"
    "                      output, status, message, seconds)\n"
    "  -q, --quiet         nothing but errors\n"
    "  -v, --verbose       a line per file on standard error, with its time\n"
    "  --module PATH       the SGI filter module to load (also SGITOOL_MODULE)\n"
    "\n"
    "Outputs never destroy inputs: an output that is the same file as an input\n"
    "(the same name, a symbolic or a hard link) is refused before any work. An\n"
    "output is written beside its target and renamed over it on success, its\n"
    "data on the disk before the rename and the folder's entry after it; a\n"
    "symbolic link is written through (the link stays), a replaced file keeps its\n"
    "permissions, and other hard links to a replaced file keep the old image. A\n"
    "killed conversion leaves no temporary file, or one named .OUT.sgitool-N that\n"
    "the next run to OUT removes.\n"
    "\n"
    "Exit codes: 0 success (skipped outputs included); 1 a file failed, is damaged\n"
    "(check) or differs (compare); 2 usage error (a wrong or contradictory command\n"
    "line), or for compare an image that cannot be read.\n";

// The -v line for a single conversion.
void reportSingle(const CommandLine& cl, ConvertResult result, double seconds) {
    // A conversion has IN and OUT, while sample has OUT alone; so a single name means that there
    // was no input file, and "sample" stands in its place. The last name is the output in both
    // cases.
    if (!cl.verbose) return;
    FileResult r;
    r.input = cl.files.size() > 1 ? cl.files[0] : "sample";
    r.output = cl.files.back();
    // No case for a failure is needed: an error is thrown and leaves run() before this function is
    // called.
    r.outcome = result == ConvertResult::Skipped ? FileOutcome::Skipped : FileOutcome::Converted;
    if (r.outcome == FileOutcome::Skipped) r.message = NamedText{"the output exists (--no-clobber)", ""};
    r.seconds = seconds;
    std::fprintf(stderr, "sgitool: %s\n", FileReport::textLine(r).c_str());
}

// Carries out a parsed command and returns its exit code. Commands that handle several files, and
// compare, return the code of their own function; a single conversion or a sample goes on to the
// lower half, where errors travel as exceptions to runCommand.
int run(const CommandLine& cl) {
    // check reads files by itself and needs no module.
    if (cl.command == "check") return runCheck(cl.files, cl.report, cl.convert.maxSpool);
    FilterModule module{};
    // Throws when no usable module is found, so everything below can count on its sample entries
    // being there. This holds for sample too, which hands the module to writeImage.
    loadFilterModule(cl.module, &module);
    if (cl.command == "info") return runInfo(module, cl.files, cl.report, cl.tables, cl.convert.maxSpool);
    if (cl.command == "compare") {
        // Both names must be there by now: indexing a vector past its end is not checked.
        return runCompare(module, cl.files[0], cl.files[1], cl.convert.maxMemory, cl.convert.maxSpool);
    }
    if (cl.command == "convert" && cl.batch) {
        FileList files;
        // Names from the command line come first, then those of the list, which gives the batch
        // its order. They move into a FileList because that keeps them in one block, however many
        // the list adds.
        for (const std::string& f : cl.files) files.add(f);
        if (!cl.filesFrom.empty()) files.addFromList(cl.filesFrom, cl.nulSeparated);
        BatchOptions b;
        b.to = cl.to;
        b.directory = cl.directory;
        b.jobs = cl.jobs;
        b.convert = cl.convert;
        // Quiet is tested first, so it wins if both flags are set.
        b.verbosity = cl.quiet ? Verbosity::Quiet : cl.verbose ? Verbosity::Verbose : Verbosity::Normal;
        // A batch has one JSON form, a line per file, so any report format other than text selects
        // it.
        b.json = cl.report != ReportFormat::Text;
        return runBatch(module, files, b);
    }
    // From here on there is one output, the last name given. The list must not be empty, as back()
    // on an empty vector is undefined.
    const std::string& out = cl.files.back();
    // A standard output that the tool was started without cannot take the
    // image: said before any work, as its first write would say it.
    if (OutputFile::isStandardOutput(out) && standardDescriptorWasClosed(STANDARD_OUTPUT)) {
        // No write has been tried, so errno holds nothing of use; EBADF is named outright to give
        // the text that a write to a closed descriptor would.
        throw fileError(OutputFile::STANDARD_OUTPUT_NAME, std::string("cannot write: ") + std::strerror(EBADF));
    }
    // A steady clock, so that a change of the system time during a long conversion cannot distort
    // the seconds reported.
    const auto start = std::chrono::steady_clock::now();
    ConvertResult result = ConvertResult::Converted;
    // One file: its PNG output is compressed on every core, or on -j threads.
    const unsigned threads = cl.jobs > 0 ? static_cast<unsigned>(cl.jobs) : processorCount();
    // The subtraction is unsigned, so threads must be at least 1: a 0 would wrap round to the
    // largest value. With -j 4 the pool is given 3 and 4.
    TaskPool pool(threads - 1, threads);
    // A copy, because the command line is const and the pool has to be added. The pointer is good
    // only while the pool lives; both are locals of this function, and the work below ends before
    // either goes.
    ConvertOptions options = cl.convert;
    options.pool = &pool;
    if (cl.command == "convert") {
        result = convertFile(module, cl.files[0], out, singleOutputKind(cl), options);
    } else {
        // A sample is made a row at a time, but it is bounded as an image held
        // in memory would be, so that a slip of the finger makes no 30 GB file.
        const HostPixelLayout sampleLayout{cl.sampleChannels, cl.convert.bits == 16 ? 2 : 1};
        std::string error;
        // The check multiplies out what the whole image would take: 100000 x 100000 RGB at one
        // byte a sample is 30,000,000,000 bytes, far over the default limit of 1G. Raising
        // --max-memory therefore also raises the largest sample.
        if (!hostBitmapFits(cl.sampleWidth, cl.sampleHeight, sampleLayout, cl.convert.maxMemory, &error)) {
            throw fileError("sample", error);
        }
        // Takes its sample size from the layout that was just checked, so the rows generated match
        // the size that was allowed: two bytes with --bits 16, otherwise one.
        SampleRowSource source(cl.sampleWidth, cl.sampleHeight, cl.sampleChannels, cl.pattern,
                               sampleLayout.bytesPerSample);
        result = writeImage(module, source, "sample", out, singleOutputKind(cl), options);
    }
    // The time covers setting up the pool and the whole conversion, up to the return of the call
    // that writes the output.
    reportSingle(cl, result,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    // A skipped output also ends here and counts as success; a failure can leave only by an
    // exception.
    return 0;
}

// Turns every outcome into an exit code. The standard exceptions and the tool's own two kinds stop
// here, so that sgitoolMain still gets to close standard output after an error.
int runCommand(const std::vector<std::string>& args) {
    if (args.empty()) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    // Looked at before parsing, and only as the first argument. Help asked for further along is
    // found by parseCommandLine, which sets cl.help.
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        printOut(USAGE);
        printOut(HELP);
        return 0;
    }
    if (args[0] == "--version") {
        printOut(std::string("sgitool ") + SGITOOL_VERSION + "\n");
        return 0;
    }
    try {
        const CommandLine cl = parseCommandLine(args);
        if (cl.help) {
            printOut(USAGE);
            printOut(HELP);
            return 0;
        }
        return run(cl);
    } catch (const UsageError& e) {
        // USAGE ends in its own newline, so the format adds none after it.
        std::fprintf(stderr, "sgitool: %s\n%s", e.message.c_str(), USAGE);
        return 2;
    } catch (const ToolError& e) {
        // Always 1, whichever command was running: compare's 2 for an unreadable image has to come
        // from runCompare's return value, and a module that cannot be loaded gives 1 even there.
        std::fprintf(stderr, "sgitool: %s\n", e.what());
        return 1;
    } catch (const std::bad_alloc&) {
        // Must stay ahead of the std::exception handler: handlers are tried in order and bad_alloc
        // derives from that class, so the other way round the advice on memory limits would be
        // lost.
        std::fprintf(stderr, "sgitool: out of memory%s\n", memoryLimitAdvice().c_str());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sgitool: %s\n", e.what());
        return 1;
    }
}

}  // namespace

// The order of the steps matters: the closed streams' places are taken first, then the signal
// handlers and the umask are set up, then the memory limits, and only then does a command run.
int sgitoolMain(const std::vector<std::string>& args) {
    // Before any file is opened, so that none takes a closed stream's place.
    if (!occupyClosedStandardDescriptors()) {
        std::perror("sgitool: cannot hold the place of a closed standard stream");
        return 1;
    }
    // Has to come before the first OutputFile is made: its temporary file relies on the handlers
    // for its removal on a signal, and on the umask for its permissions.
    OutputFile::initialise();
    fitMemoryLimits();
    // The command's exit code passes through the closing of standard output, whose result is what
    // the process returns; buffered output may meet its first write error only at that point.
    return closeStandardOutput(runCommand(args));
}
