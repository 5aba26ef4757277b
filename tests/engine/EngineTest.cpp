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
  EXPECT_EQ(modes, (std::vector<S>{S::Init, S::Compress, S::Compress, S::Compress, S::Done}));

  modes.clear();
  packed.Seek(0);
  TMemoryStream out;
  const TEngineResult d = DecompressStream(packed, out, options);
  ASSERT_TRUE(d.Ok()) << d.Message;
  EXPECT_EQ(d.Checksum, TChecksum::Verified);
  EXPECT_EQ(d.Options, flags);  // as read from the file
  EXPECT_EQ(out.Bytes(), data);
  EXPECT_EQ(modes, (std::vector<S>{S::Init, S::Decompress, S::Decompress, S::Decompress, S::Done}));

  // A failure is a result too, with its kind, after an Error report.
  modes.clear();
  TMemoryStream empty, sink;
  const TEngineResult e = DecompressStream(empty, sink, options);
  EXPECT_EQ(e.Kind, TErrorKind::Truncated);
  EXPECT_EQ(e.Message, kNotValidMessage);
  EXPECT_EQ(modes, (std::vector<S>{S::Init, S::Error}));
}
