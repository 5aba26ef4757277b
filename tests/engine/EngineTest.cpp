// SPDX-License-Identifier: MIT
#include "engine/Engine.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/Container.h"
#include "support/Streams.h"
#include "support/TestPredictor.h"

using namespace tavo;
using tavo::test::RandomBytes;
using tavo::test::TestPredictorFactory;

// Runs a full round trip through the stream-level calls with a callback that records only each
// report's Mode, then decodes an empty input to show that a failure also comes back as a result
// carrying a kind and a message.
TEST(Engine, WholeStreamCallsReportProgressOptionsAndChecksum) {
  const std::vector<uint8_t> data = RandomBytes(40000, 3);  // three progress steps
  const TCompressionFlags flags(0x00004964u, 0x00100000u, 0x05u);
  std::vector<TEngineStatus> modes;
  TEngineOptions options;
  options.Factory = TestPredictorFactory();
  options.Progress = [&modes](const TCompressionInfo& Info) { modes.push_back(Info.Mode); };

  TMemoryStream in(data), packed;
  const TEngineResult c = CompressStream(in, packed, flags, options);
  ASSERT_TRUE(c.Ok()) << c.Message;
  EXPECT_EQ(c.Checksum, TChecksum::Written);
  EXPECT_EQ(c.Options, flags);
  EXPECT_EQ(c.Last.Input.Size, data.size());
  EXPECT_EQ(c.Last.Output.Size, packed.Size());
  using S = TEngineStatus;
  // One Init, one Compress report per stretch of input (three for 40000 bytes), then Done.
  EXPECT_EQ(modes, (std::vector<S>{S::Init, S::Compress, S::Compress, S::Compress, S::Done}));

  modes.clear();
  packed.Seek(0);
  TMemoryStream out;
  // No flags are passed here: the decoder gets them from the packed header, and d.Options must
  // still equal what was compressed.
  const TEngineResult d = DecompressStream(packed, out, options);
  ASSERT_TRUE(d.Ok()) << d.Message;
  EXPECT_EQ(d.Checksum, TChecksum::Verified);
  EXPECT_EQ(d.Options, flags);  // as read from the file
  EXPECT_EQ(out.Bytes(), data);
  EXPECT_EQ(modes, (std::vector<S>{S::Init, S::Decompress, S::Decompress, S::Decompress, S::Done}));

  // A failure is a result too, with its kind, after an Error report.
  modes.clear();
  TMemoryStream empty, sink;
  // An empty input cannot hold even the job header, so it is refused as Truncated with the generic
  // not-valid message.
  const TEngineResult e = DecompressStream(empty, sink, options);
  EXPECT_EQ(e.Kind, TErrorKind::Truncated);
  EXPECT_EQ(e.Message, kNotValidMessage);
  // The failure is reported as Error straight after Init, before any progress.
  EXPECT_EQ(modes, (std::vector<S>{S::Init, S::Error}));
}

// The first half refuses compression under the limit; the second half compresses without a limit
// to get a stored file, then decodes it under the limit.
TEST(Engine, ARecordOverTheMemoryLimitIsRefusedBeforeAnythingIsWritten) {
  // The strongest Markov record needs gigabytes; a 64 MiB limit refuses it in both
  // directions, and a stored file asking for it is refused before any output.
  const std::vector<uint8_t> data = RandomBytes(1000, 5);
  const TCompressionFlags strong(0x000001FFu, 0x00100000u, 0);
  TEngineOptions limited;
  // 64 << 20 bytes is 64 MiB, which the message prints as 64.0 MiB.
  limited.MemoryLimit = uint64_t{64} << 20;

  TMemoryStream in(data), packed;
  const TEngineResult c = CompressStream(in, packed, strong, limited);
  EXPECT_EQ(c.Kind, TErrorKind::Memory);
  EXPECT_NE(c.Message.find("the limit is 64.0 MiB"), std::string::npos) << c.Message;
  // The refusal comes before the header is written, so the output stays empty.
  EXPECT_EQ(packed.Size(), 0u);

  TMemoryStream in2(data), packed2;
  ASSERT_TRUE(CompressStream(in2, packed2, strong).Ok());
  packed2.Seek(0);
  TMemoryStream out;
  const TEngineResult d = DecompressStream(packed2, out, limited);
  EXPECT_EQ(d.Kind, TErrorKind::Memory);
  EXPECT_EQ(out.Size(), 0u);
}
