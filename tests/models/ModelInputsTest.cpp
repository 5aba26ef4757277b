// SPDX-License-Identifier: MIT
// Every general model adds exactly the inputs it declares, at every complexity and map
// kind: the predictor sizes its mixer from the declarations.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "modelling/Mixer.h"
#include "models/DistanceModel.h"
#include "models/ExeModel.h"
#include "models/IndirectModel.h"
#include "models/RecordModel.h"
#include "models/SparseModel.h"
#include "support/ModelDriver.h"

using namespace tavo;

// The slow variants declare five times their fast count plus 2, for example sparse 3: 5 x 9 + 2.
TEST(ModelInputs, EachModelAddsWhatItDeclares) {
  struct Case {
    std::string Name;
    // A factory builds a fresh model for each case, so no state carries over between cases.
    std::function<std::unique_ptr<TModel>()> Make;
    uint32_t Inputs;
  } cases[] = {
      {"sparse 0", [] { return std::make_unique<TSparseModel>(16, 0); }, 4},
      {"sparse 1", [] { return std::make_unique<TSparseModel>(16, 1); }, 9},
      {"sparse 3 (slow)", [] { return std::make_unique<TSparseModel>(16, 3); }, 5 * 9 + 2},
      {"indirect 0", [] { return std::make_unique<TIndirectModel>(16, 0); }, 5},
      {"indirect 1", [] { return std::make_unique<TIndirectModel>(16, 1); }, 9},
      {"indirect 2 (slow)", [] { return std::make_unique<TIndirectModel>(16, 2); }, 5 * 5 + 2},
      {"distance", [] { return std::make_unique<TDistanceModel>(16, false); }, 4},
      {"distance (slow)", [] { return std::make_unique<TDistanceModel>(16, true); }, 5 * 4 + 2},
      {"record 0", [] { return std::make_unique<TRecordModel>(16, 0); }, 4 + 8},
      {"record 1", [] { return std::make_unique<TRecordModel>(16, 1); }, 13 + 8},
      {"record 3 (slow)", [] { return std::make_unique<TRecordModel>(16, 3); }, 5 * 13 + 2 + 8},
      {"x86/x64 0", [] { return std::make_unique<TExeModel>(16, 0); }, 3},
      {"x86/x64 3", [] { return std::make_unique<TExeModel>(16, 3); }, 15},
      {"x86/x64 4 (slow)", [] { return std::make_unique<TExeModel>(16, 4); }, 5 * 3 + 2},
      {"x86/x64 7 (slow)", [] { return std::make_unique<TExeModel>(16, 7); }, 5 * 15 + 2},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TModel> m = c.Make();
    // The mixer is sized from this declared count, so it must equal what Predict adds.
    EXPECT_EQ(m->InputCount(), c.Inputs) << c.Name;
    // A new mixer, global info and ring for each case, so the input index starts at zero and the
    // history is empty.
    TMixer mixer(472, 1, 1, false);
    TGlobalInfo g;
    TRingBuffer ring(16);
    // Over a few bytes, so the count holds after the first byte's contexts are set.
    for (char ch : std::string("\x55\x48\x89\xE5 ab")) {
      for (int k = 7; k >= 0; --k) {
        m->Predict(mixer);
        // Checked on every bit, including the bits before the first byte boundary sets any
        // contexts.
        EXPECT_EQ(mixer.InputIndex(), c.Inputs) << c.Name;
        // Context 0 out of a range of 1: the mixer only needs some context chosen before it
        // predicts.
        mixer.SetContext(0, 1);
        mixer.Predict(0);
        const uint32_t bit = (static_cast<uint8_t>(ch) >> k) & 1;
        mixer.Update(bit);
        // Teaches the model the bit and advances g and the ring, as the predictor would.
        tavo::test::TeachBit(*m, g, ring, bit);
      }
    }
  }
}
