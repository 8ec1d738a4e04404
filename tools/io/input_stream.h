// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// An input read front to back through a buffer: a regular file, a pipe, a
// FIFO or standard input alike. Its first bytes can be looked at before they
// are taken (to tell the format by content), a header reader takes bytes one
// at a time, and what follows the header is read on from the same buffer, so
// nothing of a pipe is lost between the readers. A regular file is read at
// explicit offsets, so it can also be read again from an earlier offset; a
// pipe cannot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class InputStream {
public:
    static constexpr int END = -1;  // no byte: the input ends

    // fd stays the caller's. A `seekable` input (a regular file) is read
    // with explicit offsets from 0, whatever the descriptor's position;
    // another is read at its position. `name` names it in messages.
    InputStream(int fd, bool seekable, std::string name);

    int peek() {
        if (pos_ == end_ && !refill()) return END;
        return buffer_[pos_];
    }
    int get() {
        const int c = peek();
        if (c != END) ++pos_;
        return c;
    }
    // Up to `count` bytes from the position (at most the buffer's size),
    // without taking them; fewer only where the input ends.
    size_t look(uint8_t* bytes, size_t count);
    // Takes exactly `count` bytes; false when the input ends first.
    bool read(uint8_t* bytes, size_t count);
    // Takes bytes up to and including the first LF (or CR too, when
    // `crEndsLine`); returns that byte, or END when the input ends first.
    int skipLine(bool crEndsLine);
    // Offset from the start of the input of the next byte get() would take.
    uint64_t position() const { return bufferStart_ + pos_; }

    bool seekable() const { return seekable_; }
    // Moves to `offset` (a seekable input only).
    void seek(uint64_t offset);
    // Takes up to `count` bytes from the position and writes them into `to`;
    // *copied says how many, fewer only where the input ends. False with
    // errno on a failed write (a failed read throws, as everywhere).
    bool copyOut(int to, uint64_t count, uint64_t* copied);

    const std::string& name() const { return name_; }

private:
    // Keeps the bytes not yet taken and reads more behind them; false at
    // the end of the input. Throws ToolError naming the input on a read error.
    bool refill();

    int fd_;
    bool seekable_;
    std::string name_;
    std::unique_ptr<uint8_t[]> buffer_;
    uint64_t bufferStart_ = 0;  // input offset of buffer_[0]
    size_t pos_ = 0;
    size_t end_ = 0;
};
