// The simulated disc and drive.
#include <gtest/gtest.h>

#include "sim/virtual_disc.h"

namespace cdareader::sim {
namespace {

TEST(GeneratedDisc, TracksFollowOneAnother) {
  GeneratedDiscSpec spec;
  spec.trackSectors = {100, 200, 300};
  auto disc = VirtualDisc::Generate(spec);
  ASSERT_EQ(disc->tracks().size(), 3u);
  EXPECT_EQ(disc->tracks()[0].start, 0u);
  EXPECT_EQ(disc->tracks()[1].start, 100u);
  EXPECT_EQ(disc->tracks()[2].start, 300u);
  EXPECT_EQ(disc->leadOut(), 600u);
}

}  // namespace
}  // namespace cdareader::sim
