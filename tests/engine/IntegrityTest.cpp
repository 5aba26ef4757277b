// SPDX-License-Identifier: MIT
// A restored file is exactly the original or the job says it is not: damaged, cut,
// hostile and changing inputs, and files made with other word lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/BufferHandler.h"
#include "core/Hash64.h"
#include "engine/Container.h"
#include "engine/Engine.h"
#include "filter/FilterParts.h"
#include "support/Codec.h"
#include "support/DicFolder.h"
#include "support/Streams.h"
#include "support/TestPredictor.h"

using namespace tavo;
using namespace tavo::test;

namespace {

// An arbitrary pattern whose extra byte 0x0F sets no bit from 0x10 up, so the files Pack makes
// differ from it only by the container bit the job adds.
const TCompressionFlags kFlags(0x12345678u, 0x9ABCDEF0u, 0x0Fu);

// The job's part of a file made by the test predictor.
std::vector<uint8_t> Pack(const std::vector<uint8_t>& Data) {
  // The test predictor keeps these cases quick; every file made here must carry a written trailer,
  // which the edits below rely on.
  const TCodecResult r = CompressBuffer(Data, kFlags, TestPredictorFactory());
  EXPECT_EQ(r.Error, "");
  EXPECT_EQ(r.Checksum, TChecksum::Written);
  return r.Bytes;
}

TCodecResult Unpack(const std::vector<uint8_t>& Packed) { return DecompressBuffer(Packed, TestPredictorFactory()); }

// Writes the low Bytes bytes of Value, least significant first, and drops the rest:
// PutLittleEndian(p, 0x0102, 2) gives p[0] = 0x02, p[1] = 0x01.
void PutLittleEndian(uint8_t* At, uint64_t Value, int Bytes) {
  for (int k = 0; k < Bytes; ++k) At[k] = static_cast<uint8_t>(Value >> (8 * k));
}

// The options record's extra byte in the job's part of a file.
constexpr size_t kExtraAt = 4 + 8;

// First is taken by value, so the caller's vector is untouched; the result is First followed by
// Second.
std::vector<uint8_t> Joined(std::vector<uint8_t> First, const std::vector<uint8_t>& Second) {
  First.insert(First.end(), Second.begin(), Second.end());
  return First;
}

// Drops the last Bytes bytes; Bytes must not exceed the file's size, since the unsigned
// subtraction would wrap.
std::vector<uint8_t> Cut(std::vector<uint8_t> File, size_t Bytes) {
  File.resize(File.size() - Bytes);
  return File;
}

// As files were written before the header announced the trailer; without it as well.
std::vector<uint8_t> Unflagged(std::vector<uint8_t> Packed) {
  // Clears only the trailer bit in the extra byte; padding and trailer stay at the end.
  Packed[kExtraAt] &= static_cast<uint8_t>(~TCompressionFlags::kTrailerBit);
  return Packed;
}
std::vector<uint8_t> FirstFormat(const std::vector<uint8_t>& Packed) {
  std::vector<uint8_t> p = Unflagged(Packed);
  // Also strips the padding and trailer, leaving size field, options and coded stream.
  p.resize(p.size() - kTrailerPadding - kTrailerSize);
  return p;
}

// Gives the trailer a check that fits its (changed) contents.
void Reseal(std::vector<uint8_t>& Packed) {
  // The trailer's last 8 bytes are a little-endian Hash64 of its first 32; recomputing them makes
  // an edited trailer pass its own check, so the checks behind it are the ones that fire.
  uint8_t* t = Packed.data() + Packed.size() - kTrailerSize;
  PutLittleEndian(t + 32, Hash64(t, 32), 8);
}

}  // namespace

// Each row edits a fresh copy of one packed file and names the error kind, message and checksum
// state the decoder must report for that damage.
TEST(Integrity, DamageEndsWithAnErrorOfItsKind) {
  const std::vector<uint8_t> data = Fixture("paper5.txt");
  const std::vector<uint8_t> packed = Pack(data);
  using TEdit = void (*)(std::vector<uint8_t>&);
  const struct {
    const char* what;
    TEdit edit;
    std::optional<TErrorKind> kind;  // empty: restores the original
    const char* message;
    TChecksum checksum;
  } cases[] = {
      {"intact", [](std::vector<uint8_t>&) {}, std::nullopt, "", TChecksum::Verified},
      {"without padding, trailer and its header bit (first format)",
       [](std::vector<uint8_t>& p) { p = FirstFormat(p); }, std::nullopt, "", TChecksum::Absent},
      {"size field one larger", [](std::vector<uint8_t>& p) { ++p[0]; }, TErrorKind::Corrupt, kChecksumMismatchMessage,
       TChecksum::None},
      {"size field one smaller", [](std::vector<uint8_t>& p) { --p[0]; }, TErrorKind::Corrupt, kChecksumMismatchMessage,
       TChecksum::None},
      // The decoder loses its way and reads past the stream before the end.
      {"a coded byte changed", [](std::vector<uint8_t>& p) { p[kJobHeaderSize + 2000] ^= 0x10; }, TErrorKind::Truncated,
       kTruncatedMessage, TChecksum::None},
      {"the last coded byte changed", [](std::vector<uint8_t>& p) { p[p.size() - kTrailerSize - 8] ^= 0x01; },
       TErrorKind::Corrupt, kChecksumMismatchMessage, TChecksum::None},
      {"coded stream cut, trailer kept",
       [](std::vector<uint8_t>& p) {
         // Removes the coded bytes from 3000 past the header up to the padding, so a valid trailer
         // still ends the file but the decoder runs out of coded input.
         p.erase(p.begin() + kJobHeaderSize + 3000, p.end() - kTrailerPadding - kTrailerSize);
       },
       TErrorKind::Truncated, kTruncatedMessage, TChecksum::None},
      {"stored hash changed", [](std::vector<uint8_t>& p) { p[p.size() - kTrailerSize + 16] ^= 1; },
       TErrorKind::Corrupt, kDamagedTrailerMessage, TChecksum::None},
      {"stored hash changed and resealed",
       [](std::vector<uint8_t>& p) {
         // Bytes 16 to 23 of the trailer hold the content hash; without resealing, the trailer's
         // own check catches this first, as in the case above.
         p[p.size() - kTrailerSize + 16] ^= 1;
         // Once resealed, the damage shows only when the restored bytes are hashed, giving a
         // checksum mismatch instead.
         Reseal(p);
       },
       TErrorKind::Corrupt, kChecksumMismatchMessage, TChecksum::None},
      {"padding not zero", [](std::vector<uint8_t>& p) { p[p.size() - kTrailerSize - 1] = 1; }, TErrorKind::Corrupt,
       kDamagedTrailerMessage, TChecksum::None},
      {"trailer version 2",
       [](std::vector<uint8_t>& p) {
         // Byte 8 of the trailer is its version; the reseal leaves the version as the only thing
         // wrong.
         p[p.size() - kTrailerSize + 8] = 2;
         Reseal(p);
       },
       TErrorKind::Unsupported, kNewerFormatMessage, TChecksum::None},
      {"parser set newer than this version",
       [](std::vector<uint8_t>& p) {
         // Byte 12 carries the parser set; one past kParserSetRevision names a set this build does
         // not have.
         p[p.size() - kTrailerSize + 12] = static_cast<uint8_t>(kParserSetRevision + 1);
         Reseal(p);
       },
       TErrorKind::Unsupported, kNewerFormatMessage, TChecksum::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from the untouched packed file, so edits never add up.
    std::vector<uint8_t> file = packed;
    c.edit(file);
    const TCodecResult r = Unpack(file);
    EXPECT_EQ(r.Kind, c.kind);
    EXPECT_EQ(r.Error, c.message);
    EXPECT_EQ(r.Checksum, c.checksum);
    if (!c.kind) {
      EXPECT_TRUE(r.Bytes == data);
    }
    // A refused trailer stops the job before it writes anything.
    if (c.message == std::string(kDamagedTrailerMessage) || c.message == std::string(kNewerFormatMessage)) {
      EXPECT_TRUE(r.Bytes.empty());
    }
  }
}

// With the header bit set, exactly the padding and trailer must follow the coded stream; without
// it, the stream must end where the input ends. Each row breaks one side of this.
TEST(Integrity, TheCodedStreamMustEndWhereTheLayoutSays) {
  const std::vector<uint8_t> data = Fixture("paper5.txt");
  const std::vector<uint8_t> other = RandomBytes(3000, 9);
  const std::vector<uint8_t> a = Pack(data), b = Pack(other);
  // Guards the table: Pack must set the trailer bit and no other container bit.
  ASSERT_EQ(a[kExtraAt] & TCompressionFlags::kContainerBits, TCompressionFlags::kTrailerBit);
  const size_t tail = kTrailerPadding + kTrailerSize;
  std::vector<uint8_t> zeroAfterFlush = a;  // decodes the same, but ends a byte early
  // One zero byte goes in just before the padding. The decoder stops where the stream really ends,
  // which leaves one byte before the padding and gives EarlyEndMessage(1, true).
  zeroAfterFlush.insert(zeroAfterFlush.end() - static_cast<std::ptrdiff_t>(tail), 0);
  std::vector<uint8_t> idChanged = a;
  // Byte 3 lies inside the trailer's 8-byte identifier; with no reseal, the trailer counts as
  // damaged rather than missing.
  idChanged[a.size() - kTrailerSize + 3] ^= 0x20;

  const struct {
    const char* what;
    std::vector<uint8_t> file;
    std::optional<TErrorKind> kind;  // empty: restores data
    std::string message;
    TChecksum checksum;
  } cases[] = {
      {"flagged, intact", a, std::nullopt, "", TChecksum::Verified},
      {"flagged, trailer cut off", Cut(a, tail), TErrorKind::Truncated, kMissingTrailerMessage, TChecksum::None},
      {"flagged, last byte cut off", Cut(a, 1), TErrorKind::Truncated, kMissingTrailerMessage, TChecksum::None},
      {"flagged, cut inside the coded stream", Cut(a, tail + 3), TErrorKind::Truncated, kMissingTrailerMessage,
       TChecksum::None},
      {"flagged, a byte of the identifier changed", idChanged, TErrorKind::Corrupt, kDamagedTrailerMessage,
       TChecksum::None},
      {"flagged, one byte appended", Joined(a, {0}), TErrorKind::Corrupt, FollowingDataMessage(1, false),
       TChecksum::None},
      {"flagged, 64 bytes appended", Joined(a, RandomBytes(64, 3)), TErrorKind::Corrupt,
       FollowingDataMessage(64, false), TChecksum::None},
      {"flagged, a zero byte between the stream and its padding", zeroAfterFlush, TErrorKind::Corrupt,
       EarlyEndMessage(1, true), TChecksum::None},
      {"two copies joined", Joined(a, a), TErrorKind::Corrupt, FollowingDataMessage(a.size(), true), TChecksum::None},
      {"two different files joined", Joined(a, b), TErrorKind::Corrupt, FollowingDataMessage(b.size(), true),
       TChecksum::None},
      {"first format, then a flagged file", Joined(FirstFormat(a), b), TErrorKind::Corrupt,
       EarlyEndMessage(b.size() - tail, true), TChecksum::None},
      {"first format, ends exactly", FirstFormat(a), std::nullopt, "", TChecksum::Absent},
      {"first format, a zero byte appended", Joined(FirstFormat(a), {0}), TErrorKind::Corrupt,
       EarlyEndMessage(1, false), TChecksum::None},
      {"first format, 100 bytes appended", Joined(FirstFormat(a), RandomBytes(100, 4)), TErrorKind::Corrupt,
       EarlyEndMessage(100, false), TChecksum::None},
      {"first format, cut short", Cut(FirstFormat(a), 100), TErrorKind::Truncated, kTruncatedMessage, TChecksum::None},
      {"trailer without the header bit (earlier builds)", Unflagged(a), std::nullopt, "", TChecksum::Verified},
      {"trailer without the header bit, bytes appended", Joined(Unflagged(a), RandomBytes(10, 5)), TErrorKind::Corrupt,
       FollowingDataMessage(10, true), TChecksum::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Same checks as the damage test: a result with no kind must also restore data.
    const TCodecResult r = Unpack(c.file);
    EXPECT_EQ(r.Kind, c.kind);
    EXPECT_EQ(r.Error, c.message);
    EXPECT_EQ(r.Checksum, c.checksum);
    if (!c.kind) {
      EXPECT_TRUE(r.Bytes == data);
    }
  }
}

// Container bits in the extra byte describe the file's layout, so they must neither show up among
// the reported options nor be accepted from a caller.
TEST(Integrity, ContainerBitsAreNeverOptions) {
  const std::vector<uint8_t> data = RandomBytes(2000, 6);
  const std::vector<uint8_t> packed = Pack(data);
  // Decoding reports the options without the trailer bit.
  TMemoryStream in(packed), out;
  TEngineOptions options;
  options.Factory = TestPredictorFactory();
  const TEngineResult r = DecompressStream(in, out, options);
  EXPECT_TRUE(r.Ok()) << r.Message;
  const TCompressionFlags stored = TCompressionFlags::FromBytes(packed.data() + 4);
  EXPECT_TRUE(stored.HasTrailerBit());
  // The file stores the trailer bit, yet the result reports the options without it.
  EXPECT_EQ(r.Options, stored.WithoutContainerBits());
  // Bits kept for later layouts mark a file this version cannot read; nothing is written.
  for (const uint8_t bit : {0x20, 0x40, 0x80}) {
    SCOPED_TRACE(bit);
    std::vector<uint8_t> file = packed;
    file[kExtraAt] |= bit;
    const TCodecResult newer = Unpack(file);
    EXPECT_EQ(newer.Kind, TErrorKind::Unsupported);
    EXPECT_EQ(newer.Error, kNewerFormatMessage);
    EXPECT_TRUE(newer.Bytes.empty());
  }
  // A record that sets them is refused before anything is written.
  for (const uint8_t bit : {0x10, 0x20, 0x80}) {
    SCOPED_TRACE(bit);
    const TCompressionFlags flags(kFlags.Word0(), kFlags.Word1(), static_cast<uint8_t>(kFlags.ExtraByte() | bit));
    const TCodecResult made = CompressBuffer(data, flags, TestPredictorFactory());
    EXPECT_EQ(made.Kind, TErrorKind::Unsupported);
    EXPECT_EQ(made.Error, kContainerBitsMessage);
    EXPECT_TRUE(made.Bytes.empty());
  }
}

// Compression reads a three-word english.dic; each decode then rereads whatever the folder holds,
// and any change that alters the list's fingerprint refuses the file before output.
TEST(Integrity, FilesMadeWithOtherWordListsAreRefusedBeforeAnyOutput) {
  DicFolder dics("integrity");
  TCompressionFlags flags;
  flags.SetDicEnglish(1);
  const std::vector<uint8_t> paper = Fixture("paper5.txt");
  const std::vector<uint8_t> data(paper.begin(), paper.begin() + 2000);
  dics.Write("english.dic", "alpha\nbeta\ngamma\n");
  const TCodecResult packed = CompressBuffer(data, flags);
  ASSERT_EQ(packed.Error, "");

  const struct {
    const char* what;
    const char* dic;
    const char* exp;  // nullptr: no expansion file
    std::optional<TErrorKind> kind;
    std::string message;
  } cases[] = {
      {"the same list", "alpha\nbeta\ngamma\n", nullptr, std::nullopt, ""},
      {"the same words in another order and with CR LF", "gamma\r\nalpha\r\nbeta\r\nbeta\r\n", nullptr, std::nullopt,
       ""},
      {"one word differs", "alpha\nbeta\ndelta\n", nullptr, TErrorKind::Unsupported, kDictionaryMismatchMessage},
      {"an expansion file beside it", "alpha\nbeta\ngamma\n", "alphas\n", TErrorKind::Unsupported,
       kDictionaryMismatchMessage},
      {"no list at all", nullptr, nullptr, TErrorKind::IO, "File not found: Dics/english.dic"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both files are cleared first, so one case's list or expansion cannot leak into the next.
    dics.Remove("english.dic");
    dics.Remove("english.exp");
    if (c.dic) dics.Write("english.dic", c.dic);
    if (c.exp) dics.Write("english.exp", c.exp);
    const TCodecResult r = DecompressBuffer(packed.Bytes);
    EXPECT_EQ(r.Kind, c.kind);
    EXPECT_EQ(r.Error, c.message);
    if (c.kind) {
      EXPECT_TRUE(r.Bytes.empty());
    } else {
      EXPECT_TRUE(r.Bytes == data);
    }
  }
}

TEST(Integrity, HostileDeclaredSizesFailFast) {
  // Job parts declaring more bytes than their few coded bytes can hold (a 16-byte file
  // with a one-byte name has no coded bytes at all). Sizes no stream of that length can
  // hold are refused before any output, whatever the predictor (the real one's cheapest
  // record here); smaller ones stop at the first progress step after the decoder has read
  // past the stream (the test predictor: cheaper to run for a few stretches).
  const struct {
    const char* what;
    uint32_t declared;
    std::vector<uint8_t> coded;
    bool realPredictor;
    size_t mostRestored;
  } cases[] = {
      {"4 GiB, no coded bytes", 0xFFFFFFFFu, {}, true, 0},
      {"4 GiB, the flush byte of an empty input", 0xFFFFFFFFu, {0xFF}, true, 0},
      {"4 GiB, 64 random bytes", 0xFFFFFFFFu, RandomBytes(64, 21), true, 0},
      {"largest size 8 coded bytes might hold", 15 * 65536 - 1, std::vector<uint8_t>(8, 0), false, 4 * TJob::kStretch},
      {"400000 bytes, the flush byte of an empty input", 400000, {0xFF}, false, 2 * TJob::kStretch},
      {"400000 bytes, no coded bytes", 400000, {}, false, TJob::kStretch},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A bare job part: a 4-byte little-endian declared size, the default options record, then the
    // few coded bytes.
    std::vector<uint8_t> file(4);
    PutLittleEndian(file.data(), c.declared, 4);
    const auto flags = TCompressionFlags().ToBytes();
    file.insert(file.end(), flags.begin(), flags.end());
    file.insert(file.end(), c.coded.begin(), c.coded.end());
    // The first three rows use the real predictor, so only the size check runs before output; the
    // rest use the test predictor and decode a few stretches.
    const TCodecResult r = c.realPredictor ? DecompressBuffer(file) : Unpack(file);
    EXPECT_EQ(r.Kind, TErrorKind::Truncated);
    EXPECT_EQ(r.Error, kTruncatedMessage);
    // mostRestored allows one stretch per progress step reached before the decoder is found to
    // have read past the stream.
    EXPECT_LE(r.Bytes.size(), c.mostRestored);
    // The refusal comes first; the other rule needs a progress step.
    EXPECT_EQ(r.Bytes.empty(), c.mostRestored == 0);
  }
}

namespace {

// An input whose size says one thing and whose reads deliver another.
class TChangingStream final : public TStream {
 public:
  // Size reports Announced, while reads deliver Delivered, so the engine sees more or fewer bytes
  // than it planned for.
  TChangingStream(uint64_t Announced, std::vector<uint8_t> Delivered)
      : fAnnounced(Announced), fInner(std::move(Delivered)) {}
  size_t Read(void* Buffer, size_t Count) override { return fInner.Read(Buffer, Count); }
  // Only used as an input to compression, so any write is a logic error.
  void Write(const void*, size_t) override { throw std::logic_error("input only"); }
  uint64_t Size() const override { return fAnnounced; }
  uint64_t Position() const override { return fInner.Position(); }
  // Position and Seek follow the delivered bytes, not the announced size.
  void Seek(uint64_t Position) override { fInner.Seek(Position); }

 private:
  uint64_t fAnnounced;
  TMemoryStream fInner;
};

}  // namespace

// Whether the input ends early at any point or grows, even from zero, compression must end as
// Changed with no checksum state.
TEST(Integrity, AnInputThatChangesWhileReadEndsWithChanged) {
  const struct {
    const char* what;
    uint64_t announced;
    size_t delivered;
  } cases[] = {
      {"first read returns nothing", 100000, 0},
      {"ends early in the first window", 100000, 30000},
      {"ends early in a later window", 300000, 200000},
      {"ends one byte early", 65600, 65599},
      {"grows by a byte", 100000, 100001},
      {"grows behind a read that was exactly full", 65600, 65601},
      {"grows from empty", 0, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TChangingStream in(c.announced, RandomBytes(c.delivered, 5));
    TMemoryStream out;
    TEngineOptions options;
    options.Factory = TestPredictorFactory();
    const TEngineResult r = CompressStream(in, out, kFlags, options);
    EXPECT_EQ(r.Kind, TErrorKind::Changed);
    EXPECT_EQ(r.Message, kInputChangedMessage);
    EXPECT_EQ(r.Checksum, TChecksum::None);
  }
  // The same sizes when nothing changes.
  for (size_t n : {0, 65599, 65600, 65601, 200000}) {
    TChangingStream in(n, RandomBytes(n, 5));
    TMemoryStream out;
    TEngineOptions options;
    options.Factory = TestPredictorFactory();
    EXPECT_TRUE(CompressStream(in, out, kFlags, options).Ok()) << n;
  }
}
