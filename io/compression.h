// The compressed formats an input may come in: how each is told by its first bytes, and the
// decoders of bzip2, xz and zstd (libbz2, liblzma, libzstd). Gzip is inflated by ByteSource itself
// through isa-l; its magic is told here with the others'.
//
// A compressed file is a sequence of members: gzip members, bzip2 streams, xz streams, zstd frames
// (`cat a.zst b.zst` makes two). A StreamDecoder decodes one member at a time; ByteSource decides
// what follows one (another member, the end, or trailing garbage) by magicMatch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kesto {

enum class SourceKind { Plain, Gzip, Bzip2, Xz, Zstd };

// The longest magic: every kind is told from this many first bytes (fewer at the end of the file).
inline constexpr std::size_t LONGEST_MAGIC = 6;

enum class MagicMatch { No, Partial, Whole };

// Whether `bytes[0..length)` begin a member of `kind`: Whole when they hold its magic, Partial when
// they are a proper start of it (more bytes are needed to tell), No otherwise. Plain is never matched.
MagicMatch magicMatch(SourceKind kind, const unsigned char* bytes, std::size_t length);

// The kind whose magic the bytes hold; Plain when none; with `undecided` set when they are a proper
// start of some magic (more bytes could tell a compressed kind).
SourceKind kindOfStart(const unsigned char* bytes, std::size_t length, bool& undecided);

// Bytes allowed between two members and after the last, in groups of this size: xz's stream
// padding (NUL bytes, a multiple of four). 0: none.
std::size_t paddingUnit(SourceKind kind);

class StreamDecoder {
public:
    enum class Status {
        Going,         // more input is needed, or the output is full
        MemberEnd,     // the member ended, and all its bytes are out; `in` is just behind it
        Invalid,       // the member is corrupt
        OutOfMemory,   // the library could not allocate what the member needs
    };

    virtual ~StreamDecoder() = default;
    // Starts a member; the first call of decode() follows its magic. False when out of memory.
    virtual bool beginMember() = 0;
    // Decodes from `in` (`inLength` bytes) into `out` (`outLength` bytes of room), moving both on
    // by what was taken and made. With room left in `out` and no MemberEnd, it returns only when
    // it has taken every byte of `in` and made every byte it can.
    virtual Status decode(const unsigned char*& in, std::size_t& inLength, char*& out, std::size_t& outLength) = 0;
};

// What liblzma's threaded decoder may hold for its threads (the blocks in flight, in and out); a
// block too large for it is decoded on the calling thread.
inline constexpr std::uint64_t XZ_THREADED_MEMORY = 256ull << 20;

// The decoder of Bzip2, Xz or Zstd input (nullptr for the others). `threads` > 1: xz streams of
// several blocks are decoded on that many threads (liblzma's threaded decoder); the others
// take no threads.
std::unique_ptr<StreamDecoder> makeStreamDecoder(SourceKind kind, unsigned threads = 1);

}  // namespace kesto
