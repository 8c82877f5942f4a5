// The Linux platform on a fake sysfs folder and a fake SG_IO: the letters of the CD devices
// and the translation of both pass-through requests.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <scsi/sg.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "base/bytes.h"
#include "platform/linux_platform.h"
#include "platform/request_layouts.h"
#include "platform/system_constants.h"
#include "transport/drive_access.h"

namespace cdareader {
namespace {

namespace fs = std::filesystem;

// What the fake ioctl saw of one call.
struct SgCall {
  int direction = 0;
  // A copy, because the command bytes belong to the caller and may be gone once the call returns.
  std::vector<uint8_t> cdb;
  unsigned length = 0;
  unsigned timeout = 0;
  // Kept only to be compared with a buffer's address. It must not be read through after the call,
  // since the memory of a buffered request may no longer exist.
  void* data = nullptr;
  unsigned senseRoom = 0;
};

// Builds a small class folder and device folder for each test and routes SG_IO to answer, so that
// the platform runs without a drive. A test replaces answer to play the drive, then looks at calls
// to see what was sent.
struct LinuxFixture : ::testing::Test {
  LinuxFixture() {
    // The process id and the test name keep tests that run at the same time out of each other's
    // folders.
    root = fs::temp_directory_path() /
           ("cdar_linux_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // An earlier run that was cut short may have left a folder of the same name.
    fs::remove_all(root);
    fs::create_directories(root / "class");
    fs::create_directories(root / "dev");
    // Only sr followed by digits counts as a CD device, so sr0, sr1 and sr10 qualify while sr2x
    // does not. They are created out of order, so the expected order has to come from sorting.
    for (const char* name : {"sda", "sr10", "sr1", "loop0", "sr0", "sr2x"}) {
      fs::create_directories(root / "class" / name);
      // A plain file is enough for a node: it can be opened without special rights, and the ioctl
      // goes to the fake.
      std::ofstream(root / "dev" / name) << "node";
    }
    LinuxSystem system;
    system.blockClassDir = (root / "class").string();
    system.deviceDir = (root / "dev").string();
    // answer is looked up through this at each call, so a test may replace it after the platform
    // was built. The call is recorded before it is answered, so failing calls are recorded too.
    system.sgIo = [this](int, void* raw) {
      auto* header = static_cast<sg_io_hdr_t*>(raw);
      SgCall call;
      call.direction = header->dxfer_direction;
      call.cdb.assign(header->cmdp, header->cmdp + header->cmd_len);
      call.length = header->dxfer_len;
      call.timeout = header->timeout;
      call.data = header->dxferp;
      call.senseRoom = header->mx_sb_len;
      calls.push_back(call);
      return answer(header);
    };
    platform = std::make_unique<LinuxPlatform>(system);
  }
  ~LinuxFixture() override {
    // The error_code overload reports a failed cleanup without throwing, which in a destructor
    // would end the program.
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // An INQUIRY through the engine's buffered pass-through; its sense is left in drives.
  bool Inquiry(DriveAccess& drives) {
    // No reader is initialized here, so the transport and the system version that discovery would
    // have set are filled in by hand.
    drives.transport = TransportKind::PassThrough;
    drives.osMajorVersion = 10;
    // Byte 4 is the allocation length of the INQUIRY and matches the 36 bytes of reply.
    const uint8_t inquiry[6] = {0x12, 0, 0, 0, 36, 0};
    uint8_t reply[36];
    return drives.SendCommand('D', reply, 36, inquiry, 6, TransferDirection::DataIn);
  }

  fs::path root;
  std::vector<SgCall> calls;
  std::function<int(sg_io_hdr_t*)> answer = [](sg_io_hdr_t*) { return 0; };
  // Declared last and so destroyed first, while calls and answer, which its SG_IO hook uses, still
  // exist.
  std::unique_ptr<LinuxPlatform> platform;
};

TEST_F(LinuxFixture, CdDevicesBecomeLettersFromDInNameOrder) {
  EXPECT_EQ(ListCdDevices((root / "class").string()),
            (std::vector<std::string>{"sr0", "sr1", "sr10"}));
  EXPECT_EQ(platform->DeviceOf('D'), (root / "dev" / "sr0").string());
  EXPECT_EQ(platform->DeviceOf('e'), (root / "dev" / "sr1").string());
  EXPECT_EQ(platform->DeviceOf('F'), (root / "dev" / "sr10").string());
  // Three devices take D, E and F, so G lies one past the last and C one before the first.
  EXPECT_EQ(platform->DeviceOf('G'), "");
  EXPECT_EQ(platform->DeviceOf('C'), "");
  EXPECT_EQ(platform->GetDriveTypeA("D:\\"), DRIVE_CDROM);
  EXPECT_EQ(platform->GetDriveTypeA("F:\\"), DRIVE_CDROM);
  EXPECT_EQ(platform->GetDriveTypeA("G:\\"), DRIVE_NO_ROOT_DIR);
  EXPECT_EQ(platform->GetDriveTypeA("C:\\"), DRIVE_NO_ROOT_DIR);
  // A root path needs its backslash; the bare "D:" is refused although the drive exists.
  EXPECT_EQ(platform->GetDriveTypeA("D:"), DRIVE_NO_ROOT_DIR);
  // A folder that does not exist gives an empty list, not an exception.
  EXPECT_TRUE(ListCdDevices((root / "missing").string()).empty());
}

TEST_F(LinuxFixture, TheVersionIsTheNtFamily) {
  uint8_t record[kOsVersionInfoBytes] = {};
  // The caller states the size of the record first, as the Windows call requires. The size field
  // is little-endian and 148 fits in its lowest byte, so the other three stay zero.
  record[0] = kOsVersionInfoBytes;
  ASSERT_TRUE(platform->GetVersionExA(record));
  // This platform id makes Initialize choose pass-through, and a major version of 10 is past the
  // service pack rules of version 4.
  EXPECT_EQ(record[kOsVersionPlatformField], VER_PLATFORM_WIN32_NT);
  EXPECT_EQ(record[kOsVersionMajorField], 10);
}

TEST_F(LinuxFixture, DevicePathsOpenTheNodeOfTheirLetter) {
  Handle device =
      platform->CreateFileA("\\\\.\\E:", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
  ASSERT_NE(device, kInvalidHandle);
  EXPECT_TRUE(platform->CloseHandle(device));
  // A closed handle must be forgotten: its descriptor number may by then belong to another open
  // file.
  EXPECT_FALSE(platform->CloseHandle(device));
  EXPECT_EQ(platform->CreateFileA("\\\\.\\G:", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0),
            kInvalidHandle);
  // The class entry stays, so D still has its device name, and it is the opening of the missing
  // node that fails.
  fs::remove(root / "dev" / "sr0");
  EXPECT_EQ(platform->CreateFileA("\\\\.\\D:", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0),
            kInvalidHandle);
}

// Devices open for reading and writing, which SET CD SPEED needs through SG_IO, and read-only
// where this user may only read the node; not at all for other failures.
TEST_F(LinuxFixture, DevicesOpenReadWriteAndFallBackToReadOnly) {
  struct Case {
    const char* name;
    int refusedWriteErrno;  // 0: read-write opens
    std::vector<int> expectedModes;
    bool opens;
  };
  // Only a refusal of write access, EACCES or EROFS, leads to a second try. ENOENT would fail the
  // same way read-only, so there a single attempt is expected.
  const Case cases[] = {
      {"read-write", 0, {O_RDWR}, true},
      {"read-only user", EACCES, {O_RDWR, O_RDONLY}, true},
      {"read-only medium", EROFS, {O_RDWR, O_RDONLY}, true},
      {"no such device", ENOENT, {O_RDWR}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> modes;
    LinuxSystem system;
    system.blockClassDir = (root / "class").string();
    system.deviceDir = (root / "dev").string();
    system.open = [&](const char* path, int flags) {
      modes.push_back(flags & O_ACCMODE);
      // On Linux a CD device opened without O_NONBLOCK fails when the drive holds no disc.
      EXPECT_NE(flags & O_NONBLOCK, 0);
      if ((flags & O_ACCMODE) == O_RDWR && c.refusedWriteErrno != 0) {
        // The fallback depends on errno, so the hook sets it just as open itself would.
        errno = c.refusedWriteErrno;
        return -1;
      }
      // Opens read-only whatever was asked, since flags has already been recorded. The result is a
      // real descriptor that CloseHandle can close.
      return ::open(path, O_RDONLY);
    };
    LinuxPlatform linux(system);
    Handle device = linux.CreateFileA("\\\\.\\D:", GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0);
    EXPECT_EQ(device != kInvalidHandle, c.opens);
    // Compares the whole sequence, so an extra attempt or a read-only first try fails too.
    EXPECT_EQ(modes, c.expectedModes);
    if (device != kInvalidHandle) linux.CloseHandle(device);
  }
}

// Through the engine's transports: INQUIRY on the buffered form lands in the caller's buffer,
// an audio read on the direct form goes straight to it, SET CD SPEED travels with no data.
TEST_F(LinuxFixture, BothPassThroughFormsRunThroughSgIo) {
  answer = [](sg_io_hdr_t* header) {
    // The start of a standard INQUIRY reply: device type 5 for a CD drive, the removable bit, and
    // version 2 in the fourth byte. memcpy is needed because the third byte is zero and would end
    // a string copy.
    if (header->cmdp[0] == 0x12) std::memcpy(header->dxferp, "\x05\x80\x00\x02", 4);
    if (header->cmdp[0] == 0xBE) std::memset(header->dxferp, 0x5A, header->dxfer_len);
    header->status = 0;
    return 0;
  };
  DriveAccess drives(*platform);
  drives.transport = TransportKind::PassThrough;
  drives.osMajorVersion = 10;
  const uint8_t inquiry[6] = {0x12, 0, 0, 0, 36, 0};
  uint8_t reply[36] = {};
  ASSERT_TRUE(drives.SendCommand('D', reply, 36, inquiry, 6, TransferDirection::DataIn));
  EXPECT_EQ(reply[0], 0x05);
  EXPECT_EQ(reply[3], 0x02);

  std::vector<uint8_t> audio(27 * 2352);
  // Bytes 2 to 5 hold the start address, here 0x96 = 150, and bytes 6 to 8 the sector count, 27.
  // That count times 2352 gives the 63504 bytes of the buffer.
  const uint8_t readCd[12] = {0xBE, 0, 0, 0, 0, 0x96, 0, 0, 27, 0xF8, 0, 0};
  ASSERT_TRUE(
      drives.SendDirect('D', audio.data(), 27 * 2352, readCd, 12, TransferDirection::DataIn));
  // The fake fills dxfer_len bytes, so the last byte is only set if the full length arrived there.
  EXPECT_EQ(audio.front(), 0x5A);
  EXPECT_EQ(audio.back(), 0x5A);

  const uint8_t speed[12] = {0xBB, 0, 0xFF, 0xFF};
  ASSERT_TRUE(drives.SendCommand('D', nullptr, 0, speed, 12, TransferDirection::NoData));

  // One ioctl for each command, so the indexes below follow the order of sending.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].direction, SG_DXFER_FROM_DEV);
  // The command keeps its own length of 6 and is not padded to the size of the request's CDB
  // field.
  EXPECT_EQ(calls[0].cdb, std::vector<uint8_t>(inquiry, inquiry + 6));
  EXPECT_EQ(calls[0].length, 36u);
  // SG_IO counts in milliseconds, so this is 90 seconds, and the direct read below has 30.
  EXPECT_EQ(calls[0].timeout, 90000u);
  EXPECT_NE(calls[0].data, reply);  // through the request's own data area
  EXPECT_EQ(calls[1].direction, SG_DXFER_FROM_DEV);
  EXPECT_EQ(calls[1].length, 27u * 2352);
  EXPECT_EQ(calls[1].timeout, 30000u);
  EXPECT_EQ(calls[1].data, audio.data());  // straight into the caller's buffer
  EXPECT_EQ(calls[2].direction, SG_DXFER_NONE);
  EXPECT_EQ(calls[2].length, 0u);
  EXPECT_EQ(calls[2].cdb.size(), 12u);
}

// The drive's sense reaches the engine as the drive sent it, in either format, as on Windows.
TEST_F(LinuxFixture, CheckConditionComesBackAsStatusAndTheDrivesSense) {
  for (bool descriptorFormat : {false, true}) {
    SCOPED_TRACE(descriptorFormat ? "descriptor format" : "fixed format");
    answer = [descriptorFormat](sg_io_hdr_t* header) {
      // CHECK CONDITION. The ioctl itself still returns 0, so the failure shows only in this
      // status.
      header->status = 0x02;
      // Fixed format has the sense key in byte 2 and the two additional codes in bytes 12 and 13;
      // descriptor format has them in bytes 1, 2 and 3. Both arrays carry 5, 0x24 and 0x01, so the
      // same expectations serve both.
      const uint8_t fixed[18] = {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x24, 0x01};
      const uint8_t descriptor[8] = {0x72, 0x05, 0x24, 0x01, 0, 0, 0, 0};
      std::memcpy(header->sbp, descriptorFormat ? descriptor : fixed, descriptorFormat ? 8 : 18);
      header->sb_len_wr = descriptorFormat ? 8 : 18;
      // A non-zero driver status alone must not count as a transport failure, or the drive's sense
      // would be lost.
      header->driver_status = 0x08;  // sense data present
      return 0;
    };
    DriveAccess drives(*platform);
    EXPECT_FALSE(Inquiry(drives));
    EXPECT_EQ(drives.sense.senseKey, 5);
    EXPECT_EQ(drives.sense.asc, 0x24);
    EXPECT_EQ(drives.sense.ascq, 0x01);
  }
}

// The data-in bytes that came, from the residue, are written back at DataTransferLength as
// Windows and Wine write them: a direct read that came back short fails as a command that
// never reached the drive, a buffered reply shorter than its buffer is normal.
TEST_F(LinuxFixture, TheBytesTransferredComeBackFromTheResidue) {
  struct Case {
    const char* name;
    int resid;
    bool direct;
    bool succeeds;
    uint32_t transferred;  // DataTransferLength afterwards
  };
  const uint32_t read = 27 * 2352;
  // The bytes transferred are the length less the residue: 63504 - 2352 = 61152 for the short read
  // and 96 - 60 = 36 for the short reply. A residue past the length must give 0, where an unsigned
  // subtraction would wrap to a huge count.
  const Case cases[] = {
      {"direct, complete", 0, true, true, read},
      {"direct, one sector short", 2352, true, false, read - 2352},
      {"direct, nothing came", static_cast<int>(read), true, false, 0},
      {"direct, a residue past the length", static_cast<int>(read) + 5, true, false, 0},
      {"buffered, 36 of 96 bytes", 60, false, true, 36},
      {"buffered, complete", 0, false, true, 96},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    answer = [&c](sg_io_hdr_t* header) {
      // The whole buffer is filled even in the short cases, so only the residue can tell them
      // apart.
      std::memset(header->dxferp, 0x5A, header->dxfer_len);
      header->status = 0;
      header->resid = c.resid;
      return 0;
    };
    DriveAccess drives(*platform);
    drives.transport = TransportKind::PassThrough;
    drives.osMajorVersion = 10;
    std::vector<uint8_t> data(read);
    const uint8_t readCd[12] = {0xBE, 0, 0, 0, 0, 0x96, 0, 0, 27, 0xF8, 0, 0};
    const uint8_t inquiry[6] = {0x12, 0, 0, 0, 96, 0};
    const bool ok =
        c.direct ? drives.SendDirect('D', data.data(), read, readCd, 12, TransferDirection::DataIn)
                 : drives.SendCommand('D', data.data(), 96, inquiry, 6, TransferDirection::DataIn);
    EXPECT_EQ(ok, c.succeeds);
    if (!c.succeeds) {
      EXPECT_EQ(drives.sense, kNoCommandSense);
    }

    // The field itself, in the request image.
    namespace pt = pass_through;
    // SendDirect and SendCommand return only success or failure, so the request is built by hand
    // to make the length field visible. The image is large enough for either form.
    std::vector<uint8_t> image(pt::kBufferedBytes);
    // The length field gives the size of the header alone, not of the image with its data.
    PutLe16(image.data(), pt::kLength, pt::kHeaderBytes);
    image[pt::kCdbLength] = c.direct ? 12 : 6;
    image[pt::kDataIn] = SCSI_IOCTL_DATA_IN;
    PutLe32(image.data(), pt::kDataTransferLength, c.direct ? read : 96);
    std::memcpy(image.data() + pt::kCdb, c.direct ? readCd : inquiry, c.direct ? 12 : 6);
    // The direct form stores the address of the caller's buffer, the buffered form the offset of
    // the data area within the image itself.
    pt::PutAddress(image.data(), c.direct ? pt::kDataBuffer : pt::kDataBufferOffset,
                   c.direct ? reinterpret_cast<uintptr_t>(data.data()) : pt::kDataArea);
    const uint32_t size = c.direct ? pt::kDirectBytes : pt::kDataArea + 96;
    Handle device = platform->CreateFileA("\\\\.\\D:", GENERIC_READ | GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0);
    uint32_t returned = 0;
    // The same image serves as input and output, which is how the updated length gets back to the
    // caller.
    ASSERT_TRUE(platform->DeviceIoControl(
        device, c.direct ? IOCTL_SCSI_PASS_THROUGH_DIRECT : IOCTL_SCSI_PASS_THROUGH, image.data(),
        size, image.data(), size, &returned, c.direct ? data.data() : nullptr));
    platform->CloseHandle(device);
    EXPECT_EQ(GetLe32(image.data(), pt::kDataTransferLength), c.transferred);
  }
}

// An ioctl that fails, or a command that never reached the drive, fails the control: no
// command ran.
TEST_F(LinuxFixture, TransportFailuresFailTheControl) {
  // First the ioctl itself returns -1; then it returns 0 and only host_status tells that the
  // command went nowhere. Checking the return value alone would miss the second.
  for (int failure = 0; failure < 2; ++failure) {
    answer = [failure](sg_io_hdr_t* header) {
      if (failure == 0) return -1;
      header->host_status = 0x01;  // no connection
      return 0;
    };
    DriveAccess drives(*platform);
    EXPECT_FALSE(Inquiry(drives));
    // A sense key from a drive has four bits, at most 15, so 255 cannot be confused with a real
    // one.
    EXPECT_EQ(drives.sense.senseKey, 255);
    EXPECT_EQ(drives.sense.asc, 255);
  }
}

// Each call has to fail in its own convention: a null module, a code other than ERROR_SUCCESS, and
// a non-zero MCI error.
TEST_F(LinuxFixture, ThereIsNoAspiManagerRegistryOrMultimediaService) {
  EXPECT_EQ(platform->LoadLibraryA("Wnaspi32.dll"), nullptr);
  RegistryKey key = 1;
  EXPECT_NE(platform->RegOpenKeyExA(HKEY_DYN_DATA, "Config Manager\\Enum", KEY_QUERY_VALUE, &key),
            ERROR_SUCCESS);
  MciOpenParms open{};
  EXPECT_NE(platform->MciSendCommandA(0, MCI_OPEN, 0x3300, &open), 0u);
}

}  // namespace
}  // namespace cdareader
