// The simulated platform's decoding of request images: both pass-through controls with
// arbitrary images and sizes, and arbitrary ASPI request blocks.
#include <algorithm>
#include <cstring>
#include <vector>

#include "base/bytes.h"
#include "fuzz_support.h"
#include "platform/request_layouts.h"
#include "platform/system_constants.h"
#include "sim/simulated_platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace cdareader;
  fuzz::Input input(data, size);
  const uint8_t kind = input.Byte();
  const uint32_t inSize = input.Below(2200);
  const uint32_t outSize = input.Below(2200);
  std::vector<uint8_t> image = input.Rest();
  image.resize(std::max<size_t>({image.size(), inSize, outSize, pass_through::kDirectBytes}), 0);

  sim::SimulatedPlatform platform;
  sim::GeneratedDiscSpec spec;
  spec.trackSectors = {200};
  platform.AddDrive('D', sim::VirtualDisc::Generate(spec));
  platform.PlaceOnBus('D', 0, 0, 0);

  if (kind % 3 < 2) {
    Handle device =
        platform.CreateFileA("\\\\.\\D:", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
    // The direct form's buffer is the caller's: it holds what the image says it holds, and the
    // image's address field names it.
    namespace pt = pass_through;
    const uint32_t transfer =
        std::min<uint32_t>(GetLe32(image.data(), pt::kDataTransferLength), 1 << 20);
    PutLe32(image.data(), pt::kDataTransferLength, transfer);
    std::vector<uint8_t> direct(transfer);
    if (kind % 3 == 1)
      pt::PutAddress(image.data(), pt::kDataBuffer, reinterpret_cast<uintptr_t>(direct.data()));
    uint32_t returned = 0;
    platform.DeviceIoControl(
        device, kind % 3 == 0 ? IOCTL_SCSI_PASS_THROUGH : IOCTL_SCSI_PASS_THROUGH_DIRECT,
        image.data(), inSize, image.data(), outSize, &returned,
        direct.empty() ? nullptr : direct.data());
    platform.CloseHandle(device);
  } else {
    platform.aspiManager = sim::AspiManagerKind::Complete;
    LibraryHandle library = platform.LoadLibraryA("Wnaspi32.dll");
    ProcAddress send = platform.GetProcAddress(library, "SendASPI32Command");
    // The block's buffer is the caller's too, of the length the block gives.
    const uint32_t length = std::min<uint32_t>(GetLe32(image.data(), srb_exec::kBufLen), 1 << 20);
    PutLe32(image.data(), srb_exec::kBufLen, length);
    PutLe32(image.data(), srb_exec::kPostProc, 0);
    std::vector<uint8_t> buffer(length);
    platform.CallAspiCommand(send, image.data(), buffer.empty() ? nullptr : buffer.data());
    platform.FreeLibrary(library);
  }
  return 0;
}
