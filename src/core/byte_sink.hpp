// How a coder meets the files of a run without holding them whole: where
// its output goes piece by piece, and whom it tells which input bytes it is
// done with.
//
//   byte_sink   takes the output bytes in order as they are done (`put`).
//               It cannot fail from the coder's side: an owner that meets an
//               error (a full disk) keeps it and takes no more bytes, so
//               that the coder finishes and its own verdict comes first, as
//               when the output was written after the coder returned.
//   input_use   hears that the bytes [begin, end) of the input will not be
//               read again (`done`), so that their pages can go. Calls come
//               in order for each stretch the coder reads, one cursor each;
//               a page that two stretches share may be named by one while
//               the other still reads it (the owner of a mapped file gets
//               such a page back from the file at the next read).
//   reader_io   both for a reader: with no sink the output is kept whole in
//               the reader's result, as before; with no input_use nobody is
//               told anything. A work pool, when given, lends the reader
//               its threads (work_pool.hpp); the output is the same.
//
// An input_cursor is one stretch's side of input_use: it remembers how far
// its stretch was reported and reports again only once the reader is
// input_release_step bytes further, so that the owner pays a call per
// mebibyte at most.
#pragma once

#include <cstdint>

namespace bitlex {

struct byte_sink {
    void (*put)(void* context, const std::uint8_t* bytes, std::uint64_t n) = nullptr;
    void* context = nullptr;
    // Optional, for a sink that can take bytes out of order (a file): the n
    // bytes at offset `at` of the output (counted from the sink's first
    // byte, at or past what `put` has taken), from any thread at once; then
    // `move_to(at)`, once every byte before `at` has been given, makes
    // `put` go on from there.
    void (*put_at)(void* context, std::uint64_t at, const std::uint8_t* bytes,
                   std::uint64_t n) = nullptr;
    void (*move_to)(void* context, std::uint64_t at) = nullptr;
};

inline void sink_put(const byte_sink& s, const std::uint8_t* bytes, std::uint64_t n) {
    if (n != 0) s.put(s.context, bytes, n);
}

inline void sink_put_at(const byte_sink& s, std::uint64_t at, const std::uint8_t* bytes,
                        std::uint64_t n) {
    if (n != 0) s.put_at(s.context, at, bytes, n);
}

struct input_use {
    void (*done)(void* context, const std::uint8_t* begin, const std::uint8_t* end) = nullptr;
    void* context = nullptr;
};

// What a reader is given besides the container: where its output goes
// (null: into memory), whom to tell of the input it has used, and the most
// bytes of output it may produce (0: no limit), a claim past which is
// refused before anything is reserved for it.
class work_pool;

struct reader_io {
    const byte_sink* out = nullptr;
    const input_use* in = nullptr;
    std::uint64_t max_output = 0;
    work_pool* pool = nullptr;  // lends the reader its threads (work_pool.hpp)
};

inline bool past_output_limit(const reader_io& io, std::uint64_t out_bytes) {
    return io.max_output != 0 && out_bytes > io.max_output;
}

inline constexpr std::uint64_t input_release_step = std::uint64_t{1} << 20;

struct input_cursor {
    const input_use* use = nullptr;      // null: nobody to tell
    const std::uint8_t* base = nullptr;  // the stretch's first byte
    std::uint64_t told = 0;              // bytes of the stretch reported so far
};

inline input_cursor input_cursor_at(const input_use* use, const std::uint8_t* base) {
    return input_cursor{use, base, 0};
}

// The reader will not read the stretch's first `used` bytes again.
inline void input_cursor_move(input_cursor& c, std::uint64_t used) {
    if (!c.use || used < c.told + input_release_step) return;
    c.use->done(c.use->context, c.base + c.told, c.base + used);
    c.told = used;
}

}  // namespace bitlex
