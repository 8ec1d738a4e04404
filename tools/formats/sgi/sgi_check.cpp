// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
#include "sgi_check.h"

#include <algorithm>
#include <unordered_map>

#include "rle_row_walker.h"
#include "sgi_format.h"
#include "sgi_header_fields.h"

namespace {

// Grey, grey with alpha, RGB and RGBA: the channel counts the filter's loads take.
constexpr uint32_t CHANNELS_READ = 4;

std::string str(uint64_t v) { return std::to_string(v); }

// The default count of 1 suits findings about the file as a whole; findings about rows, samples or
// bytes pass the number they stand for.
Finding finding(Severity severity, const char* kind, const std::string& message, uint64_t count = 1) {
    Finding f;
    f.severity = severity;
    f.kind = kind;
    f.message = message;
    f.count = count;
    return f;
}

// Rows of one kind of finding: counted, and told by the first of them.
struct RowFindings {
    RowFindings(Severity s, const char* k) : severity(s), kind(k) {}
    Severity severity;
    const char* kind;
    uint64_t count = 0;
    uint32_t channel = 0;
    uint32_t row = 0;
    std::string first;

    // Later rows only raise the count. checkRle() goes through the entries in table order, so the
    // row kept is the one with the lowest channel, then the lowest row.
    void add(uint32_t c, uint32_t r, const std::string& what) {
        if (count++ == 0) {
            channel = c;
            row = r;
            first = what;
        }
    }
    void report(std::vector<Finding>* out) const {
        if (count == 0) return;
        Finding f = finding(severity, kind,
                            "channel " + str(channel) + " row " + str(row) + " " + first +
                                (count > 1 ? "; " + str(count) + " rows in all" : ""),
                            count);
        // Marks channel and row as meaningful; findings made by finding() alone leave the three
        // fields at their defaults.
        f.atRow = true;
        f.channel = channel;
        f.row = row;
        out->push_back(f);
    }
};

// Samples above PIXMAX, which the format calls the largest value in the image.
struct SampleRange {
    explicit SampleRange(uint32_t max) : pixmax(max) {}
    uint32_t pixmax;
    uint64_t above = 0;
    uint32_t largest = 0;

    void report(std::vector<Finding>* out) const {
        if (above == 0) return;
        out->push_back(finding(Severity::Note, "above-pixmax",
                               str(above) + " samples above PIXMAX " + str(pixmax) + " (the largest is " +
                                   str(largest) + ")",
                               above));
    }
};

// What DIMENSION says of the sizes: 1 a single row of one channel, 2 one
// channel, 3 any number of channels. Empty when they agree.
std::string dimensionDisagreement(const SgiHeaderFields& h) {
    // Only 1 and 2 restrict the sizes: DIMENSION 3 with ZSIZE 1 agrees, while DIMENSION 1 with
    // YSIZE 1 and ZSIZE 3 does not.
    if (h.dimension == 1 && (h.height != 1 || h.channels != 1)) {
        return "DIMENSION is 1 (one row of one channel), but YSIZE is " + str(h.height) + " and ZSIZE " +
               str(h.channels) + ": readers that follow DIMENSION see the first row only";
    }
    if (h.dimension == 2 && h.channels != 1) {
        return "DIMENSION is 2 (one channel), but ZSIZE is " + str(h.channels) +
               ": readers that follow DIMENSION see the first channel only";
    }
    return "";
}

// Header findings; false when the rows cannot be found from this header.
bool checkHeader(const SgiHeaderFields& h, std::vector<Finding>* out) {
    // The fields are checked one after another without stopping, so that one bad field does not
    // hide the next. Only a bad STORAGE, a bad BPC or an empty image makes the result false, since
    // without them no row can be placed; the other findings leave the rows to be checked as well.
    bool layoutKnown = true;
    if (!sgiStorageValid(h.storage)) {
        out->push_back(finding(Severity::Damage, "bad-storage",
                               "STORAGE is " + str(h.storage) +
                                   " (0 uncompressed or 1 run-length): the rows cannot be found"));
        layoutKnown = false;
    }
    if (!sgiBpcValid(h.bytesPerSample)) {
        out->push_back(finding(Severity::Damage, "bad-bpc",
                               "BPC is " + str(h.bytesPerSample) + " (1 or 2 bytes per sample)"));
        layoutKnown = false;
    }
    if (!sgiDimensionValid(h.dimension)) {
        out->push_back(finding(Severity::Damage, "bad-dimension", "DIMENSION is " + str(h.dimension) + " (1, 2 or 3)"));
    } else if (const std::string why = dimensionDisagreement(h); !why.empty()) {
        out->push_back(finding(Severity::Note, "dimension-mismatch", why));
    }
    // Stricter than the filter on purpose: the whole field, not its low byte.
    if (!sgiColormapValid(h.colormap, SgiColormapRule::WholeField)) {
        // COLORMAP 258 is out of range as a whole field, but its low byte is 2, a kind in range;
        // the message then adds what the filter makes of it.
        const uint32_t low = h.colormap & 0xFF;
        out->push_back(finding(Severity::Damage, "bad-colormap",
                               "COLORMAP is " + str(h.colormap) + " (0 to 3)" +
                                   (sgiColormapValid(h.colormap)
                                        ? "; the filter looks at its low byte alone and reads kind " +
                                              str(low) + " (" + sgiColormapKind(low) + ")"
                                        : std::string())));
    } else if (h.colormap != SGI_COLORMAP_NORMAL) {
        out->push_back(finding(Severity::Note, "colormap-kind",
                               "COLORMAP is " + str(h.colormap) + " (" + sgiColormapKind(h.colormap) +
                                   "): the samples are read as ordinary ones, not as that kind"));
    }
    // Does not stop the check: the places of the rows follow from ZSIZE whatever its value. A
    // ZSIZE of 0 gets this finding and the one for an empty image.
    if (h.channels < 1 || h.channels > CHANNELS_READ) {
        out->push_back(finding(Severity::Damage, "unsupported-channels",
                               "ZSIZE is " + str(h.channels) + " (1 to " + str(CHANNELS_READ) +
                                   " channels are read): no conversion reads the file"));
    }
    // Returning false here also keeps a row size of zero from the division in checkVerbatim().
    if (h.width == 0 || h.height == 0 || h.channels == 0) {
        out->push_back(finding(Severity::Note, "empty-image",
                               "the image is empty: XSIZE " + str(h.width) + ", YSIZE " + str(h.height) +
                                   ", ZSIZE " + str(h.channels)));
        return false;
    }
    return layoutKnown;
}

// Compares the bytes the header calls for with the file's size, then scans the samples present for
// values above PIXMAX. It counts on sgiCheckFindings() and checkHeader() having passed the file:
// size is at least SGI_HEADER_SIZE, or the subtractions below would wrap, BPC is 1 or 2, and no
// dimension is zero.
void checkVerbatim(const CheckedFileReader& readAt, uint64_t size, const SgiHeaderFields& h,
                   std::vector<Finding>* out) {
    const uint64_t bps = h.bytesPerSample;
    const uint64_t rowBytes = bps * h.width;
    const uint64_t rows = uint64_t{h.channels} * h.height;
    const uint64_t need = SGI_HEADER_SIZE + rows * rowBytes;
    // Sample bytes really present: the smaller of the two sizes leaves out both what is missing
    // and what trails the last row.
    const uint64_t held = std::min(size, need) - SGI_HEADER_SIZE;
    if (size < need) {
        // Only whole rows count as held: with 10 rows of 100 bytes and 250 bytes present, 250 /
        // 100 = 2 rows are whole, so 8 are missing or cut.
        const uint64_t missing = rows - held / rowBytes;
        out->push_back(finding(Severity::Damage, "cut-short",
                               "the samples need " + str(need - SGI_HEADER_SIZE) + " bytes after the header, the file has " +
                                   str(size - SGI_HEADER_SIZE) + ": " + str(missing) + " of its " + str(rows) +
                                   " rows missing or cut",
                               missing));
    }
    SampleRange range(h.pixmax);
    // No sample can exceed a PIXMAX that is already the largest value of its size, so the image is
    // not read at all in that case.
    if (h.pixmax < sgiLargestSample(h.bytesPerSample)) {
        std::vector<uint8_t> block(size_t{1} << 20);
        // The division drops half a two-byte sample at the end of a file cut short, so the loop
        // reads whole samples only.
        const uint64_t samples = held / bps;
        for (uint64_t done = 0; done < samples;) {
            // Counted in samples, so that a two-byte sample never straddles two blocks; the last
            // block is as short as what remains.
            const uint64_t n = std::min<uint64_t>(samples - done, block.size() / bps);
            if (!readAt(SGI_HEADER_SIZE + done * bps, block.data(), n * bps)) break;
            for (uint64_t k = 0; k < n; ++k) {
                const uint32_t v = bps == 2 ? sgiReadBig16(block.data() + 2 * k) : block[k];
                if (v > h.pixmax) {
                    ++range.above;
                    range.largest = std::max(range.largest, v);
                }
            }
            done += n;
        }
    }
    range.report(out);
    if (size > need) {
        out->push_back(finding(Severity::Note, "trailing-bytes", str(size - need) + " bytes after the last row",
                               size - need));
    }
}

// The findings of a run-length image's rows, a kind each, in the order they
// are told.
struct RleFindings {
    explicit RleFindings(uint32_t pixmax) : range(pixmax) {}
    // Where an entry places its row.
    RowFindings inHeader{Severity::Damage, "row-in-header"};
    RowFindings pastEnd{Severity::Damage, "row-past-end"};
    RowFindings tooLong{Severity::Damage, "row-too-long"};
    // What a row's bytes expand to.
    RowFindings pastWidth{Severity::Damage, "row-past-width"};
    RowFindings shortRow{Severity::Damage, "row-short"};
    RowFindings unterminated{Severity::Note, "row-unterminated"};
    RowFindings shared{Severity::Note, "shared-rows"};
    SampleRange range;

    void report(std::vector<Finding>* out) const {
        // The list sets the order of the report. A new kind of row finding has to be added here as
        // well as declared, or it is counted and never told.
        for (const RowFindings* f : {&inHeader, &pastEnd, &tooLong, &pastWidth, &shortRow, &unterminated, &shared}) {
            f->report(out);
        }
        range.report(out);
    }
};

// The row of channel c, row r, by what its bytes expand to.
void judgeRowContents(const RleRowWalk& walk, uint32_t c, uint32_t r, const SgiHeaderFields& h, RleFindings* f) {
    // A row falls into at most one of the cases below: more samples than the width, exactly full
    // with a cut item after it, too few, or exactly full without an end mark. A short row without
    // an end mark is thus told as short alone. The tally against PIXMAX is separate and applies in
    // every case.
    const uint32_t W = h.width;
    const std::string width = str(W);
    if (walk.samples > W) {
        f->pastWidth.add(c, r, "expands to " + str(walk.samples) + " samples, past the width of " + width);
    } else if (walk.samples == W && walk.itemCut) {
        // The width is full, and an item after it claims samples whose
        // bytes the row does not hold.
        f->pastWidth.add(c, r, "has items that claim " + str(walk.claimed) + " samples, past the width of " +
                                   width + ", the last cut off by the row's length");
    } else if (walk.samples < W) {
        f->shortRow.add(c, r, "expands to " + str(walk.samples) + " of " + width + " samples" +
                                  (walk.itemCut      ? ", its last item cut off by the row's length"
                                   : walk.terminated ? ", ended early by a zero count"
                                                     : ""));
    }
    if (walk.samples == W && !walk.terminated && !walk.itemCut) {
        f->unterminated.add(c, r, "has no zero count at its end (the filter reads it; other readers refuse it)");
    }
    // A count above zero means that walk.largest itself passes PIXMAX, as both cover the samples
    // within the width, so it can be merged as it is.
    if (h.pixmax < sgiLargestSample(h.bytesPerSample) && walk.aboveLimit > 0) {
        f->range.above += walk.aboveLimit;
        f->range.largest = std::max(f->range.largest, walk.largest);
    }
}

// The offset tables, where each entry places its row, and each row placed
// where it can be read judged by its bytes.
void checkRle(const CheckedFileReader& readAt, uint64_t size, const SgiHeaderFields& h,
              std::vector<Finding>* out) {
    const uint32_t W = h.width;
    const uint32_t H = h.height;
    // One entry per row of each channel, channel after channel: with ZSIZE 3 and YSIZE 100 there
    // are 300, and entry 205 is channel 2, row 5. The table of starts comes first, then the table
    // of lengths in the same order.
    const uint64_t entries = uint64_t{h.channels} * H;
    const uint64_t tableBytes = RLE_TABLE_ENTRY_SIZE * entries;
    const uint64_t tablesEnd = SGI_HEADER_SIZE + 2 * tableBytes;
    // Tested before the tables are allocated, so that sizes claimed by a header cannot ask for
    // more memory than the file has bytes.
    if (size < tablesEnd) {
        out->push_back(finding(Severity::Damage, "tables-cut-short",
                               "the offset tables need " + str(2 * tableBytes) + " bytes after the header, the file has " +
                                   str(size - SGI_HEADER_SIZE)));
        return;
    }
    std::vector<uint8_t> tables(static_cast<size_t>(2 * tableBytes));
    if (!readAt(SGI_HEADER_SIZE, tables.data(), tables.size())) {
        out->push_back(finding(Severity::Damage, "tables-cut-short", "the offset tables cannot be read"));
        return;
    }

    RleFindings f(h.pixmax);
    // The longest row accepted, and also the size of the row buffer: the test of length against it
    // must stay ahead of the read below.
    const uint32_t limit = rleRowLimit(W, h.bytesPerSample);
    // Rows walked so far, by start and length: an entry that shares one with
    // an earlier entry is the same row.
    std::unordered_map<uint64_t, uint64_t> seen;
    std::vector<uint8_t> row(limit);
    // Starts at the end of the tables, so that with no row placed beyond them everything after the
    // tables counts as trailing.
    uint64_t lastEnd = tablesEnd;
    for (uint64_t i = 0; i < entries; ++i) {
        const auto c = static_cast<uint32_t>(i / H);
        const auto r = static_cast<uint32_t>(i % H);
        const uint32_t start = sgiReadBig32(tables.data() + RLE_TABLE_ENTRY_SIZE * i);
        const uint32_t length = sgiReadBig32(tables.data() + tableBytes + RLE_TABLE_ENTRY_SIZE * i);
        // Added in 64 bits: start 4294967290 and length 10 give 4294967300, where 32 bits would
        // wrap to 4 and slip past the test against the file's size.
        const uint64_t end = uint64_t{start} + length;
        // An entry of length 0 covers no bytes, so a start inside the header or the tables is not
        // held against it.
        if (length > 0 && start < tablesEnd) {
            f.inHeader.add(c, r, "starts at " + str(start) + ", inside the " +
                                     (start < SGI_HEADER_SIZE ? "header" : "offset tables") + " (the rows begin at " +
                                     str(tablesEnd) + ")");
            continue;
        }
        if (end > size) {
            f.pastEnd.add(c, r, "lies at bytes " + str(start) + " to " + str(end - 1) +
                                    ", past the end of the file, which has " + str(size));
            continue;
        }
        // Comes before the length test because a row that is too long still lies in the file, and
        // its bytes must not be told as trailing.
        lastEnd = std::max(lastEnd, end);
        if (length > limit) {
            f.tooLong.add(c, r, "is " + str(length) + " bytes long, more than a row " + str(W) +
                                    " samples wide can take (" + str(limit) + "): the filter refuses the file");
            continue;
        }
        // The start fills the high 32 bits and the length the low ones, so two different pairs
        // cannot give the same key.
        const uint64_t key = (uint64_t{start} << 32) | length;
        // For a key already present emplace() inserts nothing and gives false. The row is not
        // walked again, so its faults and its samples above PIXMAX count once, under the first
        // entry that names it.
        if (!seen.emplace(key, i).second) {
            f.shared.add(c, r, "is the row of an earlier entry (legal: equal rows stored once)");
            continue;
        }
        if (!readAt(start, row.data(), length)) {
            f.pastEnd.add(c, r, "cannot be read at byte " + str(start));
            continue;
        }
        judgeRowContents(walkRleRow(row.data(), length, W, h.bytesPerSample, h.pixmax), c, r, h, &f);
    }
    f.report(out);
    // When an entry points past the end or its row cannot be read, lastEnd does not tell where the
    // rows stop, so no trailing bytes are claimed.
    if (f.pastEnd.count == 0 && size > lastEnd) {
        out->push_back(finding(Severity::Note, "trailing-bytes",
                               str(size - lastEnd) + " bytes after the last row", size - lastEnd));
    }
}

}  // namespace

// Notes alone are not damage, and an empty list gives false.
bool sgiFindingsDamaged(const std::vector<Finding>& findings) {
    return std::any_of(findings.begin(), findings.end(),
                       [](const Finding& f) { return f.severity == Severity::Damage; });
}

// Each step makes the next one possible: the header is read, then its magic, then its fields, then
// the rows in the way STORAGE says. A short file or a wrong magic ends with that single finding; a
// header that does not place the rows ends with the header's findings. Findings therefore come in
// file order of concern, header before rows, and the row checks may rely on what checkHeader() let
// through.
std::vector<Finding> sgiCheckFindings(uint64_t size, const CheckedFileReader& readAt) {
    std::vector<Finding> findings;
    std::vector<Finding>* out = &findings;
    uint8_t header[SGI_HEADER_SIZE];
    // The size is tested first, so a file too short for a header is refused without a read.
    if (size < SGI_HEADER_SIZE || !readAt(0, header, SGI_HEADER_SIZE)) {
        out->push_back(finding(Severity::Damage, "short-header",
                               "shorter than the 512-byte header: " + str(size) + " bytes"));
        return findings;
    }
    const SgiHeaderFields h = sgiHeaderFields(header);
    // Only a wrong magic ends the check here; other faults in the header are left to
    // checkHeader(), which tells them field by field.
    if (sgiHeaderFault(header) == SgiHeaderFault::Magic) {
        out->push_back(finding(Severity::Damage, "bad-magic",
                               "MAGIC is " + str(h.magic) + ", not 474 (01 DA): not an SGI image"));
        return findings;
    }
    if (!checkHeader(h, out)) return findings;
    // checkHeader() has let through only valid STORAGE values, so the other branch means
    // uncompressed rows.
    if (h.storage == SGI_STORAGE_RLE) {
        checkRle(readAt, size, h, out);
    } else {
        checkVerbatim(readAt, size, h, out);
    }
    return findings;
}
