// SPDX-License-Identifier: MIT
// Real image rows of every depth the 8-, 4- and 1-bit models serve: each round-trips at
// both complexities, shrinks, and keeps the very coded bytes it gave when the models were
// written, so that any change to what they compute shows up here before it reaches a file.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "filtermodels/Img1bModel.h"
#include "filtermodels/Img4bModel.h"
#include "filtermodels/Img8bGrayScaleModel.h"
#include "filtermodels/Img8bModel.h"
#include "support/BlockModelDriver.h"
#include "support/Codec.h"

namespace tavo {
namespace {

uint64_t Fnv1a(const std::vector<uint8_t>& v) {
  uint64_t h = 14695981039346656037ull;
  for (uint8_t b : v) h = (h ^ b) * 1099511628211ull;
  return h;
}

TEST(ImageModelsRealData, RoundTripShrinkAndKeepTheirCoding) {
  struct TRow {
    const char* File;
    uint32_t Skip, Count;            // the pixel rows within the file
    uint32_t Stride, Width, Height;  // Width in pixels
    uint8_t Fill;                    // the filter's ring value for this depth
    const char* Model;
    uint32_t Complexity;
    double MaxRatio;  // packed / raw at most
    size_t PackedSize;
    uint64_t PackedHash;
  };
  const TRow Rows[] = {
      {"kodim02_grey8_rows.raw", 0, 1920, 160, 160, 12, 127, "grey", 0, 0.75, 1165, 0x1a307d37c64af2c1ull},
      {"kodim02_grey8_rows.raw", 0, 1920, 160, 160, 12, 127, "grey", 1, 0.75, 1150, 0x821383326c52e39full},
      {"kodim08_pal8_rows.raw", 0, 1920, 160, 160, 12, 127, "palette", 0, 0.95, 1487, 0xbb5129e2ad5e33feull},
      {"kodim08_pal8_rows.raw", 0, 1920, 160, 160, 12, 127, "palette", 1, 0.95, 1430, 0xab97f40d2e58ade3ull},
      {"kodim15_crop_4bit.bmp", 118, 3200, 80, 160, 40, 0x77, "4-bit", 0, 0.8, 1253, 0x1d9bcc77279abfd5ull},
      {"kodim15_crop_4bit.bmp", 118, 3200, 80, 160, 40, 0x77, "4-bit", 1, 0.8, 1194, 0xbfdf2c57b3ad40f3ull},
      {"kodim20_crop_1bit.bmp", 62, 2400, 20, 160, 120, 0xCC, "1-bit", 0, 0.9, 674, 0x5f8074e1d8246193ull},
      {"kodim20_crop_1bit.bmp", 62, 2400, 20, 160, 120, 0xCC, "1-bit", 1, 0.9, 670, 0x0da64b18f154e6d7ull},
  };
  // The sizes and hashes were recorded from the models as first written.
  for (const TRow& r : Rows) {
    SCOPED_TRACE(std::string(r.File) + " " + r.Model + " complexity " + std::to_string(r.Complexity));
    const std::vector<uint8_t> File = test::Fixture(r.File);
    ASSERT_GE(File.size(), size_t{r.Skip} + r.Count);
    const std::vector<uint8_t> Bytes(File.begin() + r.Skip, File.begin() + r.Skip + r.Count);
    const uint32_t Cx = r.Complexity, S = r.Stride;
    const std::string Model = r.Model;
    const std::function<std::unique_ptr<TFilterModel>()> Make = [Cx, S, Model]() -> std::unique_ptr<TFilterModel> {
      if (Model == "grey") return std::make_unique<TImg8bGrayScaleModel>(18, Cx);
      if (Model == "palette") return std::make_unique<TImg8bModel>(18, Cx);
      if (Model == "1-bit") return std::make_unique<TImg1bModel>(Cx);
      auto m = std::make_unique<TImg4bModel>(18, Cx);
      m->fWidth = S;
      return m;
    };
    const auto rt = test::RoundTripBlock(Make, test::ImageBlock(S, r.Width, r.Height, 1000), Bytes, r.Fill);
    EXPECT_EQ(rt.Restored, Bytes);
    EXPECT_TRUE(rt.Broken.empty()) << rt.Broken;
    EXPECT_LT(rt.Packed.size(), r.MaxRatio * Bytes.size());
    EXPECT_EQ(rt.Packed.size(), r.PackedSize);
    EXPECT_EQ(Fnv1a(rt.Packed), r.PackedHash) << std::hex << "0x" << Fnv1a(rt.Packed);
  }
}

}  // namespace
}  // namespace tavo
