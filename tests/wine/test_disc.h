// The disc that the test ASPI manager's drive holds, shared with the host that checks the
// audio it reads.
#pragma once

#include <cstdlib>
#include <memory>

#include "sim/virtual_disc.h"

namespace cdareader::wine {

inline std::shared_ptr<sim::VirtualDisc> TestDisc() {
  sim::GeneratedDiscSpec spec;
  spec.trackSectors = {1200, 800, 1525};
  spec.seed = 77;
  return sim::VirtualDisc::Generate(spec);
}

// Where the manager's drive sits on its bus, and the drive letter it stands for.
constexpr unsigned char kTestAdapter = 0;
constexpr unsigned char kTestTarget = 2;
constexpr char kTestLetter = 'D';

// Bytes by which each read may start early or late, from CDAR_ASPI_JITTER.
inline unsigned TestJitter() {
  const char* value = std::getenv("CDAR_ASPI_JITTER");
  return value ? static_cast<unsigned>(std::atoi(value)) : 0;
}

// Whether the manager completes requests later, from another thread (CDAR_ASPI_ASYNC=1).
inline bool TestAsync() {
  const char* value = std::getenv("CDAR_ASPI_ASYNC");
  return value != nullptr && value[0] == '1';
}

}  // namespace cdareader::wine
