// Helpers shared by the test programs.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "engine/cd_audio_reader.h"
#include "sim/simulated_platform.h"

namespace cdareader::testing {

// Releases an engine object at the end of a test, however it ends.
struct ReaderDeleter {
  void operator()(CdAudioReader* reader) const {
    if (reader != nullptr) reader->Interface()->Release();
  }
};
using ReaderPtr = std::unique_ptr<CdAudioReader, ReaderDeleter>;

inline ReaderPtr MakeReader(sim::SimulatedPlatform& platform) {
  return ReaderPtr(CdAudioReader::Create(platform));
}

}  // namespace cdareader::testing
