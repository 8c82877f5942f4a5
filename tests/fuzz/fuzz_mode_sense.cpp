// MODE SENSE(10) and its reply fix-ups over arbitrary replies, on both transports and every
// kind of drive, and the two users of the capabilities page.
#include <cassert>
#include <vector>

#include "commands/drive_commands.h"
#include "fuzz_support.h"
#include "sim/simulated_platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace cdareader;
  fuzz::Input input(data, size);
  const uint8_t flags = input.Byte();
  const uint16_t length = static_cast<uint16_t>(input.Below(256 - 15 + 1));
  sim::SimulatedPlatform platform;
  auto& drive = platform.AddDrive('D');
  platform.PlaceOnBus('D', 0, 0, 0);
  platform.aspiManager = sim::AspiManagerKind::Complete;
  drive.faults.modeSenseReply = input.Rest();

  DriveAccess drives(platform);
  DriveCommands commands(drives);
  drives.transport = (flags & 1) ? TransportKind::PassThrough : TransportKind::Aspi;
  commands.modeSense10Native = (flags >> 1) & 1;
  drives.osMajorVersion = 5;
  drives.SlotOf('D').letter = 'D';
  drives.SlotOf('D').scsiCompliant = (flags >> 2) & 1;
  if (!drives.LoadAspi()) return 0;

  // The callers' buffers hold 256 bytes, room for length + 15.
  std::vector<uint8_t> reply(256, 0);
  commands.ModeSense10('D', kCapabilitiesPage, reply.data(), length);
  commands.SelectReadCommand('D');
  commands.RaiseSpeed('D');
  commands.RestoreSpeeds();
  drives.UnloadAspi();
  assert(platform.LiveAllocations() == 0);
  return 0;
}
