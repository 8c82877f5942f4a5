// The C host's simulated drive, built on the simulated platform of the C++ tests.
#include "c_binding/sim_rig.h"

#include <memory>

#include "engine/cd_audio_reader.h"
#include "sim/simulated_platform.h"
#include "sim/virtual_disc.h"

// Builds a generated disc in simulated drive D and gives C code the engine's interface to it.
// SimRigOpen comes first and SimRigClose last, with platform, disc and reader kept in one heap
// object between them.
struct SimRig {
  cdareader::sim::SimulatedPlatform platform;
  std::shared_ptr<cdareader::sim::VirtualDisc> disc;
  cdareader::CdAudioReader* reader = nullptr;
};

extern "C" SimRig* SimRigOpen(uint32_t trackSectors, uint32_t damageFirst, uint32_t damageLast,
                              double damageRate) {
  auto rig = std::make_unique<SimRig>();
  cdareader::sim::GeneratedDiscSpec spec;
  spec.trackSectors = {trackSectors};
  spec.seed = 21;
  rig->disc = cdareader::sim::VirtualDisc::Generate(spec);
  rig->platform.AddDrive('D', rig->disc);
  rig->platform.version.platformId = 2;
  rig->platform.version.major = 5;
  cdareader::sim::SimulatedDrive& drive = *rig->platform.Drive('D');
  drive.faults.c2 = cdareader::sim::C2Mode::Honest;
  // With 500, 520 and 1.0, the 21 sectors 500 to 520 are damaged; a rate of 0 adds no damage.
  if (damageRate > 0) drive.faults.damage = {{damageFirst, damageLast, damageRate}};
  rig->reader = cdareader::CdAudioReader::Create(rig->platform);
  // The unique_ptr still owns the rig here, so a failed create frees it.
  if (rig->reader == nullptr) return nullptr;
  return rig.release();
}

extern "C" ICdAudioReader* SimRigReader(SimRig* rig) { return rig->reader->Interface(); }

extern "C" void SimRigDiscBytes(const SimRig* rig, int64_t offset, uint8_t* out, size_t count) {
  rig->disc->ReadBytes(offset, out, count);
}

extern "C" void SimRigClose(SimRig* rig) {
  if (rig == nullptr) return;
  // Released before the delete, because the reader was created on the platform inside the rig.
  rig->reader->Interface()->Release();
  delete rig;
}
