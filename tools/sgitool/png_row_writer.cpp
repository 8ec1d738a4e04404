/*
 * Encodes rows of 8-bit pixels as a PNG through libpng, whose output passes through onWriteData
 * into a BufferedOutput on the descriptor. The libpng calls that write sit in small functions,
 * each with its own setjmp, because the error callback leaves by longjmp. They share one
 * heap-allocated State, and once its failed flag is set, writeRow and finish return false without
 * entering libpng. The constructor writes the header; the rows follow from the top down, and
 * finish comes last.
 */
#include "png_row_writer.h"

#include <png.h>

#include <cstdio>

#include "tool_error.h"

// What the libpng callbacks reach through the io pointer and the error pointer.
struct PngRowWriter::State {
    png_structp png = nullptr;
    png_infop info = nullptr;
    BufferedOutput out;
    bool failed = false;
    char message[256] = {};
    explicit State(int fd) : out(fd) {}
};

namespace {

using State = PngRowWriter::State;

extern "C" void onWriteError(png_structp png, png_const_charp text) {
    auto* s = static_cast<State*>(png_get_error_ptr(png));
    s->failed = true;
    // The first cause is kept. When onWriteData raises the error, text is this very buffer, so
    // copying it would overlap.
    if (s->message[0] == 0) std::snprintf(s->message, sizeof s->message, "%s", text);
    png_longjmp(png, 1);
}

extern "C" void onWriteWarning(png_structp, png_const_charp) {}

extern "C" void onWriteData(png_structp png, png_bytep data, png_size_t size) {
    auto* s = static_cast<State*>(png_get_io_ptr(png));
    if (!s->out.write(data, size)) {
        // The cause alone: the caller says "cannot write" and names the file.
        std::snprintf(s->message, sizeof s->message, "%s", s->out.errorText().c_str());
        // Does not return: onWriteError jumps to the setjmp of the function that called libpng.
        // The temporary string above is already destroyed, so the jump skips no destructor.
        png_error(png, s->message);
    }
}

extern "C" void onWriteFlush(png_structp) {}

bool writeHeader(State* s, png_uint_32 width, png_uint_32 height, int colourType) {
    // Set afresh in each function, because a jump into a frame that has returned is undefined.
    if (setjmp(png_jmpbuf(s->png))) return false;
    png_set_write_fn(s->png, s, &onWriteData, &onWriteFlush);
    png_set_IHDR(s->png, s->info, width, height, 8, colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(s->png, s->info);
    return true;
}

bool writeOneRow(State* s, const uint8_t* pixels) {
    if (setjmp(png_jmpbuf(s->png))) return false;
    png_write_row(s->png, pixels);
    return true;
}

bool writeEnd(State* s) {
    if (setjmp(png_jmpbuf(s->png))) return false;
    png_write_end(s->png, nullptr);
    return true;
}

}  // namespace

PngRowWriter::PngRowWriter(int fd, const std::string& name, int32_t width, int32_t height,
                           int32_t channels)
    : state_(new State(fd)) {
    State* s = state_;
    s->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, s, &onWriteError, &onWriteWarning);
    if (s->png != nullptr) s->info = png_create_info_struct(s->png);
    // Covers both failures, as info stays null without png. The destructor does not run when a
    // constructor throws, so everything is freed here.
    if (s->info == nullptr) {
        if (s->png != nullptr) png_destroy_write_struct(&s->png, nullptr);
        delete state_;
        state_ = nullptr;
        throw fileError(name, "out of memory");
    }
    const int colourType = channels == 1   ? PNG_COLOR_TYPE_GRAY
                           : channels == 3 ? PNG_COLOR_TYPE_RGB
                                           : PNG_COLOR_TYPE_RGB_ALPHA;
    // A failure here is kept in State, and the first writeRow or finish reports it.
    writeHeader(s, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), colourType);
}

PngRowWriter::~PngRowWriter() {
    if (state_ == nullptr) return;
    png_destroy_write_struct(&state_->png, state_->info != nullptr ? &state_->info : nullptr);
    delete state_;
}

bool PngRowWriter::writeRow(const uint8_t* pixels) {
    if (state_->failed) return false;
    return writeOneRow(state_, pixels);
}

bool PngRowWriter::finish() {
    if (state_->failed) return false;
    if (!writeEnd(state_)) return false;
    // Encoded bytes may still sit in the buffer, so a full disk may show only here.
    if (!state_->out.flush()) {
        std::snprintf(state_->message, sizeof state_->message, "%s",
                      state_->out.errorText().c_str());
        state_->failed = true;
        return false;
    }
    return true;
}

std::string PngRowWriter::errorText() const { return state_->message; }
