// SPDX-License-Identifier: MIT
// The DMC, XML and PPMd models through the real jobs: real text and markup, and a mix of
// kinds, restore exactly at several option records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Container.h"
#include "support/Codec.h"

using namespace tavo;
using namespace tavo::test;

namespace {

struct TModelCase {
  const char* Name;
  TCompressionFlags Flags;
};

TCompressionFlags Make(uint32_t dmc, uint32_t xml, uint32_t ppmdMem, uint32_t ppmdOrder, bool lud, uint32_t mc = 1,
                       uint32_t sse = 1) {
  TCompressionFlags f;
  f.SetMixerComplexity(mc);
  f.SetSSELevel(sse);
  f.SetDMCMem(dmc);
  f.SetXMLMem(xml);
  f.SetPPMdMem(ppmdMem);
  f.SetPPMdOrder(ppmdOrder);
  f.SetLudicrous(lud);
  return f;
}

// Every memory index of each model, every PPMd order, ludicrous mode (the slow XML map,
// the XML mixer context, the larger PPMd memory), and all three together.
const TModelCase kCases[] = {
    {"dmc1", Make(1, 0, 0, 0, false)},
    {"dmc3-mc3", Make(3, 0, 0, 0, false, 3, 3)},
    {"xml1", Make(0, 1, 0, 0, false)},
    {"xml3-lud", Make(0, 3, 0, 0, true, 3, 3)},
    {"ppmd1-o12", Make(0, 0, 1, 0, false)},
    {"ppmd2-o14", Make(0, 0, 2, 1, false, 0, 0)},
    {"ppmd3-o18-lud", Make(0, 0, 3, 3, true, 2, 2)},
    {"all-o16", Make(2, 2, 1, 2, false, 3, 3)},
};

std::vector<uint8_t> Sample() {
#ifdef NDEBUG
  constexpr size_t kSlice = 3000;
#else
  constexpr size_t kSlice = 600;  // sanitizer builds run far slower
#endif
  std::vector<uint8_t> all;
  for (const char* name : {"evdev_part.xml", "paper5.txt", "elf64_aseqdump"}) {
    const std::vector<uint8_t> data = Fixture(name);
    EXPECT_GT(data.size(), kSlice) << name;
    all.insert(all.end(), data.begin(), data.begin() + kSlice);
  }
  return all;
}

void PrintTo(const TModelCase& c, std::ostream* os) { *os << c.Name; }

class MarkupModelRoundTrip : public ::testing::TestWithParam<TModelCase> {};

}  // namespace

TEST_P(MarkupModelRoundTrip, RestoresExactly) {
  static const std::vector<uint8_t> data = Sample();
  const TCodecResult packed = CompressBuffer(data, GetParam().Flags);
  ASSERT_EQ(packed.Error, "");
  // The coded part; the padding and the integrity trailer are a fixed 47 bytes that weigh
  // on the short samples of sanitizer builds.
  ASSERT_GT(packed.Bytes.size(), kTrailerPadding + kTrailerSize);
  EXPECT_LT(packed.Bytes.size() - kTrailerPadding - kTrailerSize, data.size() / 2);
  const TCodecResult restored = DecompressBuffer(packed.Bytes);
  ASSERT_EQ(restored.Error, "");
  EXPECT_TRUE(restored.Bytes == data) << "differs after restoring";
}

INSTANTIATE_TEST_SUITE_P(Records, MarkupModelRoundTrip, ::testing::ValuesIn(kCases), [](const auto& p) {
  std::string n = p.param.Name;
  for (char& c : n)
    if (c == '-') c = '_';
  return n;
});
