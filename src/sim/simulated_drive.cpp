#include "sim/simulated_drive.h"

#include <algorithm>
#include <cstring>

#include "base/bytes.h"
#include "commands/opcodes.h"
#include "sim/cd_text_packs.h"

namespace cdareader::sim {
namespace {

// Sense keys and additional sense codes the drive answers with.
constexpr uint8_t kNotReady = 0x02;
constexpr uint8_t kMediumError = 0x03;
constexpr uint8_t kIllegalRequest = 0x05;
constexpr uint8_t kAscInvalidOpcode = 0x20;
constexpr uint8_t kAscLbaOutOfRange = 0x21;
constexpr uint8_t kAscInvalidField = 0x24;
constexpr uint8_t kAscNotReady = 0x04;
constexpr uint8_t kAscqBecomingReady = 0x01;
constexpr uint8_t kAscUnrecoveredRead = 0x11;
constexpr uint8_t kAscNoMedium = 0x3A;

// READ CD byte 9: sync, all headers, user data, EDC and ECC; the error field's two codes.
constexpr uint8_t kReadCdMainChannel = 0xF8;
constexpr uint8_t kReadCdC2Bits = 0x02;
constexpr uint8_t kReadCdC2AndBlockBits = 0x04;

constexpr uint8_t kCapabilitiesPage = 0x2A;
constexpr size_t kCapabilitiesPageBytes = 26;  // page code, length 24, 24 bytes
constexpr size_t kInquiryBytes = 36;

uint16_t Be16(const uint8_t* p, size_t at) { return static_cast<uint16_t>(p[at] << 8 | p[at + 1]); }
uint32_t Be32(const uint8_t* p, size_t at) {
  return uint32_t{p[at]} << 24 | uint32_t{p[at + 1]} << 16 | uint32_t{p[at + 2]} << 8 | p[at + 3];
}

void PutPadded(uint8_t* out, const std::string& text, size_t width) {
  std::memset(out, ' ', width);
  std::memcpy(out, text.data(), std::min(text.size(), width));
}

// Copies a reply into the caller's buffer, cut to the allocation length and the buffer.
CommandResult Reply(const std::vector<uint8_t>& reply, uint32_t allocation, uint8_t* data,
                    uint32_t dataLength) {
  CommandResult result;
  const size_t n = std::min<size_t>({reply.size(), allocation, dataLength});
  if (n > 0) std::memcpy(data, reply.data(), n);
  result.transferred = static_cast<uint32_t>(n);
  return result;
}

}  // namespace

CommandResult CheckCondition(uint8_t senseKey, uint8_t asc, uint8_t ascq) {
  CommandResult result;
  result.status = kStatusCheckCondition;
  result.sense[0] = 0x70;
  result.sense[2] = senseKey;
  result.sense[7] = kFixedSenseBytes - 8;
  result.sense[12] = asc;
  result.sense[13] = ascq;
  return result;
}

CommandResult SimulatedDrive::Execute(const uint8_t* cdb, size_t cdbLength, uint8_t* data,
                                      uint32_t dataLength) {
  clock_.Command(timing);
  if (onCommand) {
    if (std::optional<CommandResult> answer = onCommand(cdb, cdbLength, data, dataLength))
      return *answer;
  }
  if (cdbLength < 6) return CheckCondition(kIllegalRequest, kAscInvalidOpcode);
  switch (cdb[0]) {
    case kInquiryOpcode:
      return Inquiry(cdb, data, dataLength);
    case kModeSense10Opcode:
      if (cdbLength < 10) break;
      return ModeSense(cdb, data, dataLength);
    case kReadTocOpcode:
      if (cdbLength < 10) break;
      return ReadToc(cdb, data, dataLength);
    case kSetCdSpeedOpcode:
      if (cdbLength < 12) break;
      return SetSpeed(cdb);
    case kReadSubChannelOpcode:
      if (cdbLength < 10 || faults.subChannelRefused) break;
      return ReadSubChannel(cdb, data, dataLength);
    case kReadCdOpcode: {
      // READ CD: sync, headers, user data, EDC and ECC of each sector (byte 9: 0xF8), with the
      // C2 error bits (error field 01b) or the C2 bits and the block error byte (10b); with
      // the raw P-W sub-channel (byte 10: 001b) or the formatted Q (010b) where the drive
      // gives them.
      if (cdbLength < 12 || !(acceptedReads & kReadCd)) break;
      uint32_t subBytes = 0;
      if (cdb[10] == 1 && !faults.rawPwRefused)
        subBytes = kRawPwBytes;
      else if (cdb[10] == 2 && !faults.formattedQRefused)
        subBytes = kFormattedQBytes;
      else if (cdb[10] != 0)
        return CheckCondition(kIllegalRequest, kAscInvalidField);
      uint32_t errorBytes = 0;
      if (cdb[9] == (kReadCdMainChannel | kReadCdC2Bits))
        errorBytes = kC2Bytes;
      else if (cdb[9] == (kReadCdMainChannel | kReadCdC2AndBlockBits))
        errorBytes = kC2BlockBytes;
      else if (cdb[9] != kReadCdMainChannel)
        return CheckCondition(kIllegalRequest, kAscInvalidField);
      if (errorBytes > 0 && faults.c2 == C2Mode::Absent)
        return CheckCondition(kIllegalRequest, kAscInvalidField);
      return Read(kReadCd, Be32(cdb, 2), uint32_t{cdb[6]} << 16 | Be16(cdb, 7), errorBytes, data,
                  dataLength, subBytes);
    }
    case kRead10Opcode:
      if (cdbLength < 10 || !(acceptedReads & kRead10)) break;
      return Read(kRead10, Be32(cdb, 2), Be16(cdb, 7), 0, data, dataLength);
    case kVendorReadCdDaOpcode:  // a 10-byte and a 12-byte form
      if (cdbLength == 10 && (acceptedReads & kVendorD4Short))
        return Read(kVendorD4Short, Be32(cdb, 2), Be16(cdb, 7), 0, data, dataLength);
      if (cdbLength == 12 && (acceptedReads & kVendorD4Long))
        return Read(kVendorD4Long, Be32(cdb, 2), Be16(cdb, 8), 0, data, dataLength);
      break;
    case kVendorReadCdDa12Opcode:
      if (cdbLength < 12 || !(acceptedReads & kVendorD8)) break;
      return Read(kVendorD8, Be32(cdb, 2), Be32(cdb, 6), 0, data, dataLength);
    default:
      break;
  }
  return CheckCondition(kIllegalRequest, kAscInvalidOpcode);
}

CommandResult SimulatedDrive::Inquiry(const uint8_t* cdb, uint8_t* data, uint32_t dataLength) {
  if (faults.inquiryFails) return CheckCondition(kIllegalRequest, kAscInvalidField);
  if (cdb[1] & 0x01) return CheckCondition(kIllegalRequest, kAscInvalidField);  // no VPD pages
  std::vector<uint8_t> reply(kInquiryBytes, 0);
  reply[0] = identity.deviceType & 0x1F;
  reply[1] = 0x80;  // removable medium
  reply[2] = identity.ansiVersion;
  reply[3] = 0x02;  // response data format
  reply[4] = kInquiryBytes - 5;
  PutPadded(&reply[8], identity.vendor, 8);
  PutPadded(&reply[16], identity.product, 16);
  PutPadded(&reply[32], identity.revision, 4);
  return Reply(reply, cdb[4], data, dataLength);
}

CommandResult SimulatedDrive::ModeSense(const uint8_t* cdb, uint8_t* data, uint32_t dataLength) {
  if (faults.modeSenseFails) return CheckCondition(kIllegalRequest, kAscInvalidField);
  const uint32_t allocation = Be16(cdb, 7);
  if (faults.modeSenseReply) return Reply(*faults.modeSenseReply, allocation, data, dataLength);
  if ((cdb[2] & 0x3F) != kCapabilitiesPage)
    return CheckCondition(kIllegalRequest, kAscInvalidField);

  std::vector<uint8_t> page(kCapabilitiesPageBytes, 0);
  page[0] = kCapabilitiesPage;
  page[1] = kCapabilitiesPageBytes - 2;
  page[2] = 0x03;  // reads CD-R and CD-RW
  page[4] = 0x01;  // plays audio
  // CD-DA commands supported, stream accurate; C2 pointers supported; reads ISRC and the
  // catalogue number.
  page[5] = static_cast<uint8_t>((cdDaSupported ? 0x63 : 0x60) |
                                 (faults.c2 != C2Mode::Absent ? 0x10 : 0x00));
  page[6] = 0x29;  // tray, eject
  page[8] = static_cast<uint8_t>(maxReadSpeed >> 8);
  page[9] = static_cast<uint8_t>(maxReadSpeed);
  page[10] = 0x01;  // 256 volume levels
  page[12] = 0x00;
  page[13] = 0x80;  // 128 KB buffer
  page[14] = static_cast<uint8_t>(currentReadSpeed >> 8);
  page[15] = static_cast<uint8_t>(currentReadSpeed);

  const bool dbd = (cdb[1] & 0x08) != 0;
  const size_t descriptor = (!dbd || ignoresDbd) ? blockDescriptorBytes : 0;
  std::vector<uint8_t> reply;
  if (fourByteHeader) {
    reply.resize(4);
    reply[0] = static_cast<uint8_t>(3 + descriptor + page.size());
    reply[3] = static_cast<uint8_t>(descriptor);
  } else {
    reply.resize(8);
    const size_t length = 6 + descriptor + page.size();
    reply[0] = static_cast<uint8_t>(length >> 8);
    reply[1] = static_cast<uint8_t>(length);
    reply[7] = static_cast<uint8_t>(descriptor);
  }
  if (descriptor > 0) {
    std::vector<uint8_t> block(descriptor, 0);
    if (descriptor >= 8) block[6] = 0x09, block[7] = 0x30;  // 2352-byte blocks
    reply.insert(reply.end(), block.begin(), block.end());
  }
  reply.insert(reply.end(), page.begin(), page.end());
  return Reply(reply, allocation, data, dataLength);
}

CommandResult SimulatedDrive::ReadToc(const uint8_t* cdb, uint8_t* data, uint32_t dataLength) {
  ++tocCommands;
  if (faults.tocInvalidOpcode) return CheckCondition(kIllegalRequest, kAscInvalidOpcode);
  if (!disc) return CheckCondition(kNotReady, kAscNoMedium);
  if (faults.tocNotReadyTimes > 0) {
    --faults.tocNotReadyTimes;
    return CheckCondition(kNotReady, kAscNotReady, kAscqBecomingReady);
  }
  const uint32_t allocation = Be16(cdb, 7);
  if (faults.tocReply) return Reply(*faults.tocReply, allocation, data, dataLength);
  const uint8_t format = cdb[9] >> 6 | (cdb[2] & 0x0F);
  const bool msf = (cdb[1] & 0x02) != 0;
  if (format == 1 && !faults.sessionInfoRefused)
    return SessionInformation(msf, allocation, data, dataLength);
  if (format == 5) return CdTextReplyOf(allocation, data, dataLength);
  if (format != 0) return CheckCondition(kIllegalRequest, kAscInvalidField);
  const uint8_t startTrack = cdb[6];

  std::vector<uint8_t> reply(4, 0);
  reply[2] = disc->firstTrackNumber();
  reply[3] = disc->lastTrackNumber();
  auto descriptor = [&](uint8_t control, uint8_t number, uint32_t lba) {
    uint8_t d[8] = {0, static_cast<uint8_t>(0x10 | control), number, 0, 0, 0, 0, 0};
    if (msf) {
      const uint32_t frames = lba + 150;
      d[5] = static_cast<uint8_t>(frames / 4500);
      d[6] = static_cast<uint8_t>(frames / 75 % 60);
      d[7] = static_cast<uint8_t>(frames % 75);
    } else {
      d[4] = static_cast<uint8_t>(lba >> 24);
      d[5] = static_cast<uint8_t>(lba >> 16);
      d[6] = static_cast<uint8_t>(lba >> 8);
      d[7] = static_cast<uint8_t>(lba);
    }
    reply.insert(reply.end(), d, d + 8);
  };
  if (startTrack > disc->lastTrackNumber() && startTrack != 0xAA)
    return CheckCondition(kIllegalRequest, kAscInvalidField);
  for (const VirtualTrack& track : disc->tracks())
    if (track.number >= startTrack) descriptor(track.control, track.number, track.start);
  descriptor(disc->tracks().back().control, 0xAA, disc->leadOut());
  const size_t length = reply.size() - 2;
  reply[0] = static_cast<uint8_t>(length >> 8);
  reply[1] = static_cast<uint8_t>(length);
  return Reply(reply, allocation, data, dataLength);
}

// READ SUB-CHANNEL of Q data: the media catalogue number (format 2) or a track's ISRC
// (format 3), each with its valid bit, behind the 4-byte header and the format's own 4 bytes.
CommandResult SimulatedDrive::ReadSubChannel(const uint8_t* cdb, uint8_t* data,
                                             uint32_t dataLength) {
  if (!disc) return CheckCondition(kNotReady, kAscNoMedium);
  const uint32_t allocation = Be16(cdb, 7);
  const bool subQ = (cdb[2] & 0x40) != 0;
  const uint8_t format = cdb[3];
  std::vector<uint8_t> reply(4, 0);
  reply[1] = 0x15;  // audio status: none
  if (subQ) {
    reply.resize(24, 0);
    reply[4] = format;
    if (format == 1) {
      // The current position: the Q of the last sector a read delivered, as the drive
      // decoded it (a drive reports the position it keeps, not a damaged frame's bits).
      reply.resize(16, 0);
      const QPosition position = QPositionOf(*disc, lastDelivered_);
      ++qFrames;
      reply[5] = static_cast<uint8_t>(0x10 | position.control);
      reply[6] = position.track;
      reply[7] = position.index;
      const bool msf = (cdb[1] & 0x02) != 0;
      const int64_t absolute = lastDelivered_;
      const int64_t relative =
          position.index == 0 ? -int64_t{position.relative} : int64_t{position.relative};
      auto address = [&](size_t at, int64_t lba, uint32_t msfFrames) {
        if (msf) {
          reply[at + 1] = static_cast<uint8_t>(msfFrames / kFramesPerMinute);
          reply[at + 2] = static_cast<uint8_t>(msfFrames / kFramesPerSecond % 60);
          reply[at + 3] = static_cast<uint8_t>(msfFrames % kFramesPerSecond);
        } else {
          PutBe32(reply.data(), at, static_cast<uint32_t>(lba));
        }
      };
      address(8, absolute, static_cast<uint32_t>(std::max<int64_t>(0, absolute + 150)));
      address(12, relative, position.relative);
    } else if (format == 2) {
      if (!disc->mcn().empty()) {
        reply[8] = 0x80;
        std::memcpy(&reply[9], disc->mcn().data(), std::min<size_t>(disc->mcn().size(), 13));
      }
    } else if (format == 3) {
      const VirtualTrack* track = disc->Track(cdb[6]);
      if (track == nullptr) return CheckCondition(kIllegalRequest, kAscInvalidField);
      reply[5] = static_cast<uint8_t>(0x10 | track->control);
      reply[6] = track->number;
      if (!track->isrc.empty()) {
        reply[8] = 0x80;
        std::memcpy(&reply[9], track->isrc.data(), std::min<size_t>(track->isrc.size(), 12));
      }
    } else {
      return CheckCondition(kIllegalRequest, kAscInvalidField);
    }
  }
  reply[3] = static_cast<uint8_t>(reply.size() - 4);
  return Reply(reply, allocation, data, dataLength);
}

// READ TOC format 5: the disc's CD-Text packs, those of its CDTEXTFILE as they are or else
// built from its texts, some damaged where the faults say so. A disc without CD-Text has none
// to give: the format is refused as drives refuse it.
CommandResult SimulatedDrive::CdTextReplyOf(uint32_t allocation, uint8_t* data,
                                            uint32_t dataLength) {
  CdTextPacks packs;
  const std::vector<uint8_t>& file = disc->cdTextFile();
  if (!file.empty()) {
    // A CD-Text file is the packs, behind the reply's 4-byte header where it holds one.
    const size_t skip =
        file.size() % kCdTextPackBytes == kCdTextHeaderBytes ? kCdTextHeaderBytes : 0;
    packs.bytes.assign(file.begin() + static_cast<std::ptrdiff_t>(skip), file.end());
    packs.bytes.resize(packs.count() * kCdTextPackBytes);
  } else {
    packs = disc->builtCdText();
  }
  if (packs.count() == 0) return CheckCondition(kIllegalRequest, kAscInvalidField);
  if (faults.cdTextDamage > 0.0)
    DamageCdTextPacks(packs, faults.cdTextDamage, faults.cdTextDamageSeed);
  return Reply(CdTextReply(packs), allocation, data, dataLength);
}

// READ TOC format 1: the first and last session numbers, and the first track of the last
// session with its start address.
CommandResult SimulatedDrive::SessionInformation(bool msf, uint32_t allocation, uint8_t* data,
                                                 uint32_t dataLength) {
  const VirtualTrack* lastSessionFirst = &disc->tracks().front();
  for (const VirtualTrack& track : disc->tracks())
    if (track.session > lastSessionFirst->session) lastSessionFirst = &track;
  std::vector<uint8_t> reply(12, 0);
  reply[1] = 10;
  reply[2] = 1;
  reply[3] = lastSessionFirst->session;
  reply[5] = static_cast<uint8_t>(0x10 | lastSessionFirst->control);
  reply[6] = lastSessionFirst->number;
  const uint32_t lba = lastSessionFirst->start;
  if (msf) {
    const uint32_t frames = lba + 150;
    reply[9] = static_cast<uint8_t>(frames / 4500);
    reply[10] = static_cast<uint8_t>(frames / 75 % 60);
    reply[11] = static_cast<uint8_t>(frames % 75);
  } else {
    reply[8] = static_cast<uint8_t>(lba >> 24);
    reply[9] = static_cast<uint8_t>(lba >> 16);
    reply[10] = static_cast<uint8_t>(lba >> 8);
    reply[11] = static_cast<uint8_t>(lba);
  }
  return Reply(reply, allocation, data, dataLength);
}

CommandResult SimulatedDrive::SetSpeed(const uint8_t* cdb) {
  if (faults.setSpeedRefused) return CheckCondition(kIllegalRequest, kAscInvalidOpcode);
  const uint16_t speed = Be16(cdb, 2);
  speedsSet.push_back(speed);
  currentReadSpeed = speed == 0xFFFF ? maxReadSpeed : std::min(speed, maxReadSpeed);
  return CommandResult{};
}

int32_t SimulatedDrive::NextStartError() {
  int32_t error = faults.constantOffset;
  if (scriptedReads_ < faults.scriptedStartErrors.size())
    return error + faults.scriptedStartErrors[scriptedReads_++];
  if (faults.jitterBytes == 0) return error;
  // Only a fraction of the reads jitter when the rate is below 1; at 1 every read does, and
  // no draw is spent on deciding.
  if (faults.jitterRate < 1.0 && !(UnitDraw(jitterRandom_) < faults.jitterRate)) return error;
  const uint64_t span = 2 * uint64_t{faults.jitterBytes} + 1;
  const int32_t jitter =
      static_cast<int32_t>(jitterRandom_() % span) - static_cast<int32_t>(faults.jitterBytes);
  return error + (faults.jitterInSamples ? 4 * jitter : jitter);
}

bool SimulatedDrive::NextReadFails() {
  if (faults.failAllReads) return true;
  if (readCommands <= faults.failFirstReads) return true;
  if (faults.readFailureRate > 0.0) {
    return UnitDraw(failureRandom_) < faults.readFailureRate;
  }
  return false;
}

// A read command: the sectors from its start that the cache holds come from there, the rest
// from the disc, followed by the read-ahead. A read from the disc takes its time whether it
// succeeds or not, one from the cache only the command's. A command that fails changes
// nothing in the cache but a Segment left by its seek.
CommandResult SimulatedDrive::Read(uint32_t form, uint32_t lba, uint32_t count, uint32_t errorBytes,
                                   uint8_t* data, uint32_t dataLength, uint32_t subBytes) {
  if (!seeded_) {
    jitterRandom_.seed(faults.jitterSeed);
    failureRandom_.seed(faults.failureSeed);
    corruptionRandom_.seed(faults.corruptionSeed);
    damageRandom_.seed(faults.damageSeed);
    c2Random_.seed(faults.c2Seed);
    qRandom_.seed(faults.qDamageSeed);
    seeded_ = true;
  }
  ++readCommands;
  lastReadForm = form;
  if (!disc) return CheckCondition(kNotReady, kAscNoMedium);
  // LBAs are unsigned on the wire; those from 0x80000000 on stand for sectors before LBA 0.
  const int64_t first = static_cast<int32_t>(lba);
  if (first < -int64_t{faults.leadInReadable} ||
      first + count > int64_t{disc->leadOut()} + faults.leadOutReadable)
    return CheckCondition(kIllegalRequest, kAscLbaOutOfRange);
  if (faults.failReadsAboveSectors > 0 && count > faults.failReadsAboveSectors)
    return CheckCondition(kIllegalRequest, kAscInvalidField);
  const uint32_t speed = std::min(currentReadSpeed, maxReadSpeed);
  const bool startsInCache = count > 0 && cache_.Find(first) != nullptr;
  if (NextReadFails()) {
    if (!startsInCache) cache_.Missed(faults.cache);
    clock_.ReadFromDisc(timing, first, count, speed);
    ++mediumErrors;
    return CheckCondition(kMediumError, kAscUnrecoveredRead);
  }
  if (count == 0) {  // a read of nothing: no sector to place, nothing read
    startErrors.push_back(faults.constantOffset);
    return CommandResult{};
  }

  sectors_.resize(count);
  uint32_t served = 0;
  int32_t error = 0;
  if (startsInCache) {
    ++cacheHits;
    for (const DeliveredSector* slot; served < count && (slot = cache_.Find(first + served));) {
      sectors_[served] = *slot;
      if (slot->wrong()) ++cachedWrongSectors;
      cache_.Served(faults.cache, first + served);
      ++served;
    }
    // What the cache does not hold the drive reads on from the disc, continuing the stream of
    // the last sector it served.
    error = sectors_[served - 1].startError;
  } else {
    const std::optional<int32_t> placed =
        faults.startErrorAt ? faults.startErrorAt(first, count) : std::nullopt;
    error = placed ? faults.constantOffset + *placed : NextStartError();
    cache_.Missed(faults.cache);
  }
  if (served < count) {
    const int64_t from = first + served;
    const uint32_t rest = count - served;
    ++physicalReads;
    clock_.ReadFromDisc(timing, from, rest, speed);
    if (const std::optional<int64_t> bad = FailingDamagedSector(from, rest)) {
      ++mediumErrors;
      // Fixed sense with the VALID bit and the failing sector in the information field.
      CommandResult result = CheckCondition(kMediumError, kAscUnrecoveredRead);
      result.sense[0] |= 0x80;
      PutBe32(result.sense, 3, static_cast<uint32_t>(*bad));
      return result;
    }
    // An image file that no longer holds the sectors: the drive cannot read them.
    if (!ReadSectors(from, rest, error, &sectors_[served])) {
      ++mediumErrors;
      return CheckCondition(kMediumError, kAscUnrecoveredRead);
    }
    discSectors += rest;
    bool corrupted = false;
    cache_.DiscRead(faults.cache);
    for (uint32_t i = served; i < count; ++i) {
      const DeliveredSector& sector = sectors_[i];
      corrupted |= sector.corrupted;
      corruptedSectors += sector.corrupted;
      damagedSectors += sector.damaged;
      cache_.Fill(faults.cache, first + i, sector, false);
    }
    corruptedReads += corrupted;
    ReadAhead(first + count, error, speed);
  }
  startErrors.push_back(sectors_[0].startError);
  lastDelivered_ = first + count - 1;
  return Deliver(first, count, errorBytes, subBytes, data, dataLength);
}

bool SimulatedDrive::ReadSectors(int64_t lba, uint32_t count, int32_t error, DeliveredSector* out) {
  discBytes_.resize(size_t{count} * kSimSectorBytes);
  if (!disc->ReadBytes(lba * kSimSectorBytes - error, discBytes_.data(), discBytes_.size()))
    return false;
  for (uint32_t i = 0; i < count; ++i) {
    DeliveredSector& sector = out[i];
    sector.startError = error;
    std::memcpy(sector.audio.data(), discBytes_.data() + size_t{i} * kSimSectorBytes,
                kSimSectorBytes);
    ApplySectorFaults(lba + i, sector);
  }
  return true;
}

// Transient corruption and a damaged stretch's wrong bytes, each drawn afresh for this read,
// over the disc's bytes; the C2 bits flag them unless a partial C2 leaves the sector clear.
void SimulatedDrive::ApplySectorFaults(int64_t lba, DeliveredSector& sector) {
  sector.corrupted = sector.damaged = false;
  sector.c2.fill(0);
  const DamageStretch* stretch = DamageAt(lba);
  if (faults.corruptionRate <= 0.0 && stretch == nullptr) return;
  WrongBytes wrong;
  if (faults.corruptionRate > 0.0 && UnitDraw(corruptionRandom_) < faults.corruptionRate) {
    wrong.Scatter(corruptionRandom_);
    sector.corrupted = true;
  }
  if (stretch != nullptr && (NeverReadRight(faults.damageSeed, lba, stretch->rate) ||
                             UnitDraw(damageRandom_) < stretch->rate)) {
    wrong.Burst(damageRandom_);
    sector.damaged = true;
  }
  if (!sector.wrong()) return;
  const bool flag = faults.c2 == C2Mode::Honest ||
                    (faults.c2 == C2Mode::Partial && !(UnitDraw(c2Random_) < faults.c2MissShare));
  wrong.ApplyTo(sector, flag);
}

// The damaged stretch that holds lba: the drive's own faults first, then the damage the disc's
// image marks.
const DamageStretch* SimulatedDrive::DamageAt(int64_t lba) {
  if (!faults.damage.empty())
    if (const DamageStretch* stretch = StretchOf(faults.damage, lba)) return stretch;
  if (!disc || disc->damage().empty()) return nullptr;
  if (damageOf_ != disc.get()) {
    discDamage_.clear();
    for (const DiscDamage& d : disc->damage())
      discDamage_.push_back(DamageStretch{d.firstLba, d.lastLba, d.rate});
    damageOf_ = disc.get();
  }
  return StretchOf(discDamage_, lba);
}

std::optional<int64_t> SimulatedDrive::FailingDamagedSector(int64_t lba, uint32_t count) {
  if (faults.damage.empty() && (!disc || disc->damage().empty())) return std::nullopt;
  for (int64_t at = lba; at < lba + count; ++at) {
    const DamageStretch* stretch = DamageAt(at);
    if (stretch != nullptr && UnitDraw(damageRandom_) < stretch->rate / 10) return at;
  }
  return std::nullopt;
}

// The read-ahead goes on from the disc where the read ended, as far as the drive reads, at the
// same start error, into the cache alone. Nothing fails there: a drive reports nothing of
// sectors it was not asked for, and keeps them as they came.
void SimulatedDrive::ReadAhead(int64_t end, int32_t error, uint32_t speed) {
  const int64_t readable = int64_t{disc->leadOut()} + faults.leadOutReadable - end;
  const uint32_t count = static_cast<uint32_t>(
      std::max<int64_t>(0, std::min<int64_t>(faults.cache.readAhead, readable)));
  if (count == 0) return;
  clock_.ReadFromDisc(timing, end, count, speed);
  ahead_.resize(count);
  if (!ReadSectors(end, count, error, ahead_.data())) return;
  discSectors += count;
  readAheadSectors += count;
  for (uint32_t i = 0; i < count; ++i) cache_.Fill(faults.cache, end + i, ahead_[i], true);
}

CommandResult SimulatedDrive::Deliver(int64_t first, uint32_t count, uint32_t errorBytes,
                                      uint32_t subBytes, uint8_t* data, uint32_t dataLength) {
  CommandResult result;
  const size_t total = static_cast<size_t>(
      std::min<uint64_t>(uint64_t{count} * (kSimSectorBytes + errorBytes + subBytes), dataLength));
  size_t at = 0;
  auto put = [&](const uint8_t* bytes, size_t length) {
    const size_t take = std::min(length, total - at);
    if (take > 0) std::memcpy(data + at, bytes, take);
    at += take;
  };
  for (uint32_t i = 0; i < count && at < total; ++i) {
    const DeliveredSector& sector = sectors_[i];
    put(sector.audio.data(), kSimSectorBytes);
    if (errorBytes > 0) {
      put(sector.c2.data(), kC2Bytes);
      // Only a sector delivered wrong carries C2 bits.
      uint8_t block = 0;
      if (sector.wrong())
        for (uint8_t b : sector.c2) block |= b;
      if (errorBytes == kC2BlockBytes) {
        const uint8_t tail[2] = {block, 0};  // the block error byte and a pad byte
        put(tail, sizeof tail);
      }
      c2FlaggedSectors += block != 0;
    }
    if (subBytes == 0) continue;
    const QFrame q = DeliveredQ(first + i);
    if (subBytes == kFormattedQBytes) {
      uint8_t formatted[kFormattedQBytes] = {};
      std::memcpy(formatted, q.data(), kQFrameBytes);
      if (faults.formattedQWithoutCrc) formatted[10] = formatted[11] = 0;
      put(formatted, sizeof formatted);
    } else {
      uint8_t pw[kRawPwBytes];
      SpreadOverPw(q, QPositionOf(*disc, first + i).index == 0, pw);
      put(pw, sizeof pw);
    }
  }
  result.transferred = static_cast<uint32_t>(total);
  return result;
}

QFrame SimulatedDrive::DeliveredQ(int64_t lba) {
  QFrame q = QFrameOf(*disc, lba);
  ++qFrames;
  if (faults.qDamageRate > 0.0 && UnitDraw(qRandom_) < faults.qDamageRate) {
    const uint64_t bit = qRandom_() % (kQFrameBytes * 8);
    q[bit / 8] ^= static_cast<uint8_t>(0x80 >> bit % 8);
    ++damagedQFrames;
  }
  return q;
}

}  // namespace cdareader::sim
