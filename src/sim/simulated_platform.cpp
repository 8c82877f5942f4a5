// The simulated platform as a whole: its construction, the system version it reports, the
// process error mode, and the record it keeps of every command block it runs. Each service
// has a file of its own: devices, the ASPI manager, the clock and events, the registry, the
// multimedia service and memory.
#include "sim/simulated_platform.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/bytes.h"
#include "platform/system_constants.h"

namespace cdareader::sim {
namespace {

// "D: BE 00 ..." for a command block run on drive D (or '?' for none).
std::string CommandText(char letter, const std::vector<uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text(bytes.empty() ? 3 : 2 + 3 * bytes.size(), ' ');
  text[0] = letter ? letter : '?';
  text[1] = ':';
  for (size_t i = 0; i < bytes.size(); ++i) {
    text[3 * i + 3] = kDigits[bytes[i] >> 4];
    text[3 * i + 4] = kDigits[bytes[i] & 0xF];
  }
  return text;
}

}  // namespace

SimulatedPlatform::SimulatedPlatform() {
  for (uint32_t& type : driveTypes_) type = DRIVE_NO_ROOT_DIR;
}

SimulatedPlatform::~SimulatedPlatform() {
  for (auto& [block, size] : live_) std::free(block);
}

void SimulatedPlatform::Record(CommandRecord record) {
  trace.push_back(TraceEntry{TraceEntry::Kind::Command, CommandText(record.letter, record.cdb)});
  commands.push_back(std::move(record));
}

void SimulatedPlatform::SetRecordLimit(size_t entries) {
  recordLimit_ = entries;
  commands.SetLimit(entries);
  deviceOpens.SetLimit(entries);
  trace.SetLimit(entries);
  driveTypeQueries.SetLimit(entries);
  sleeps.SetLimit(entries);
  waits.SetLimit(entries);
  errorModesSet.SetLimit(entries);
  mciCommands.SetLimit(entries);
  aspiRequests.SetLimit(entries);
  registryEnumerations.SetLimit(entries);
  for (auto& [letter, drive] : drives_) drive->SetRecordLimit(entries);
}

bool SimulatedPlatform::GetVersionExA(uint8_t* record) {
  if (version.fails) return false;
  if (GetLe32(record, kOsVersionSizeField) != kOsVersionInfoBytes) return false;
  std::memset(record + 4, 0, kOsVersionInfoBytes - 4);
  PutLe32(record, kOsVersionMajorField, version.major);
  PutLe32(record, kOsVersionMinorField, version.minor);
  PutLe32(record, kOsVersionBuildField, version.build);
  PutLe32(record, kOsVersionPlatformField, version.platformId);
  std::memcpy(record + kOsVersionCsdField, version.servicePack.data(),
              std::min(version.servicePack.size(), kOsVersionCsdBytes - 1));
  return true;
}

uint32_t SimulatedPlatform::SetErrorMode(uint32_t mode) {
  const uint32_t previous = errorModesSet.empty() ? 0 : errorModesSet.back();
  errorModesSet.push_back(mode);
  trace.push_back(TraceEntry{TraceEntry::Kind::ErrorMode, std::to_string(mode)});
  return previous;
}

}  // namespace cdareader::sim
