/*
 * Turns one filled RipLog into the text of a single JSON object. RipJsonText opens the outermost
 * object and passes the same JsonWriter from helper to helper, so the order of the calls is the
 * order of the members in the output. Some helpers write their own key and value, some write only
 * a value after a key the caller has written, and AccuracyMembers and ReadMembers add members to
 * an object that is already open. A helper must therefore close just what it opened. Nothing in
 * the log is changed on the way.
 */
#include "rip_json.h"

#include "json_writer.h"

namespace cdar {
namespace {

// Tests whether a checksum is present, not its value, so a CRC that happens to be 0 is still
// written as text and only a missing one becomes null.
void OptionalCrc(JsonWriter& json, const char* key, const std::optional<uint32_t>& crc) {
  json.Key(key);
  if (crc)
    json.String(FormatCrc(*crc));
  else
    json.Null();
}

// CDAR_NO_LBA is the mark for "no address" and becomes null; LBA 0 is a real address and stays a
// number.
void OptionalLba(JsonWriter& json, const char* key, uint32_t lba) {
  json.Key(key);
  if (lba == CDAR_NO_LBA)
    json.Null();
  else
    json.Unsigned(lba);
}

// Writes only the value, so the caller must have written a key just before. The values come as
// pointers and are dereferenced unchecked.
void Texts(JsonWriter& json, const TextFields& fields) {
  json.BeginObject();
  for (const auto& [name, value] : NamedFields(fields)) json.Key(name).String(*value);
  json.EndObject();
}

// Every line of text, without its line break.
void Lines(JsonWriter& json, const std::string& text) {
  // "a\n\nb\n" gives "a", "" and "b": an empty line inside is kept, but the final line break adds
  // no empty string. Empty text gives an empty array.
  json.BeginArray();
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    json.String(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    // Without this break, npos + 1 would wrap to 0 and the loop would start again from the first
    // line.
    if (end == std::string::npos) break;
    at = end + 1;
  }
  json.EndArray();
}

void SettingsObject(JsonWriter& json, const RipLog& log) {
  json.Key("settings").BeginObject();
  // The offset can be negative, hence Number where the counts beside it use Unsigned.
  json.Key("readOffset").Number(log.readOffset);
  json.Key("readMode").String(log.secure ? "secure" : "burst");
  json.Key("overlap").Unsigned(log.overlap);
  json.Key("readSize").Unsigned(log.readSize);
  json.Key("retries").Unsigned(log.retries);
  // verifyAuto counts only while verify is set; with verify off the answer is "no" whatever
  // verifyAuto holds.
  json.Key("verify").String(!log.verify ? "no" : log.verifyAuto ? "auto" : "yes");
  json.Key("format").String(log.format);
  json.Key("accurateRip").String(log.accurateRipSource);
  json.EndObject();
}

void DriveObject(JsonWriter& json, const RipLog& log) {
  json.Key("drive").BeginObject();
  json.Key("description").String(log.drive);
  // Both branches write the same three keys, so a program finds them whether or not the drive gave
  // a record.
  if (log.driveInfo) {
    json.Key("vendor").String(log.driveInfo->vendor);
    json.Key("product").String(log.driveInfo->product);
    json.Key("revision").String(log.driveInfo->revision);
  } else {
    json.Key("vendor").Null();
    json.Key("product").Null();
    json.Key("revision").Null();
  }
  json.Key("findings");
  Lines(json, log.driveFindings);
  json.EndObject();
}

void TocTrackObject(JsonWriter& json, const TocTrack& t) {
  json.BeginObject();
  json.Key("number").Unsigned(t.number);
  json.Key("kind").String(t.audio ? "audio" : "data");
  json.Key("session").Unsigned(t.session);
  json.Key("startLba").Unsigned(t.startLba);
  json.Key("sectors").Unsigned(t.sectors);
  json.Key("control").Unsigned(t.control);
  json.Key("flags").BeginArray();
  const std::string flags = ControlFlags(t.control);
  // Splits at single spaces; the loop header has no step because the body moves on itself. For "A
  // BC" the first piece ends at 1 and the next starts at 2; then no space is found, and at becomes
  // 4, the size, which ends the loop.
  for (size_t at = 0; at < flags.size();) {
    const size_t end = flags.find(' ', at);
    json.String(flags.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end == std::string::npos ? flags.size() : end + 1;
  }
  json.EndArray();
  json.Key("isrc");
  if (t.isrc.empty())
    json.Null();
  else
    json.String(t.isrc);
  json.EndObject();
}

// Needs at least one track, since front() and back() are undefined on an empty vector; RipJsonText
// checks this before the call.
void TocObject(JsonWriter& json, const DiscToc& disc) {
  json.Key("toc").BeginObject();
  json.Key("firstTrack").Unsigned(disc.tracks.front().number);
  json.Key("lastTrack").Unsigned(disc.tracks.back().number);
  json.Key("tracks").BeginArray();
  for (const TocTrack& t : disc.tracks) TocTrackObject(json, t);
  json.EndArray();
  // HiddenTrack() is asked for only when the leading audio is classed as hidden; otherwise the key
  // stays with null.
  json.Key("hiddenTrack");
  if (disc.leading == LeadingAudio::Hidden)
    TocTrackObject(json, disc.HiddenTrack());
  else
    json.Null();
  json.Key("leadOut").Unsigned(disc.leadOut);
  json.Key("audioEnd").Unsigned(disc.audioEnd);
  json.Key("sessions").Unsigned(disc.sessionCount);
  json.Key("catalogue");
  if (disc.mcn.empty())
    json.Null();
  else
    json.String(disc.mcn);
  json.EndObject();
}

void DiscIdObject(JsonWriter& json, const RipLog& log) {
  json.Key("discIds");
  // Without IDs the object holds a single "error" member in place of the four IDs, so a reader
  // should look for "error" first.
  if (log.ids == nullptr) {
    json.BeginObject().Key("error").String(log.idError).EndObject();
    return;
  }
  json.BeginObject();
  json.Key("accurateRip").String(log.ids->accurateRip);
  json.Key("cddb").String(log.ids->cddb);
  json.Key("musicBrainz").String(log.ids->musicBrainz);
  json.Key("musicBrainzUrl").String(log.ids->musicBrainzUrl);
  json.EndObject();
}

void CdTextObject(JsonWriter& json, const DiscText& text) {
  json.Key("cdText").BeginObject();
  json.Key("disc");
  Texts(json, text.album);
  // An empty genre or disc ID leaves its key out altogether, unlike the ISRC and catalogue number,
  // which become null.
  if (!text.genre.empty()) json.Key("genre").String(text.genre);
  if (!text.discId.empty()) json.Key("discId").String(text.discId);
  json.Key("notRead").BeginArray();
  for (const DiscText::Problem& p : text.problems) {
    json.BeginObject();
    json.Key("track").Unsigned(p.track);
    json.Key("field").String(p.field);
    json.Key("status").Number(p.status);
    json.EndObject();
  }
  json.EndArray();
  json.EndObject();
}

void AccuracyMembers(JsonWriter& json, const TrackLogEntry& t) {
  json.Key("accuracy").String(AccuracyText(t.accuracy));
  json.Key("accurateRipEntries").BeginArray();
  // The checksums were never known without this flag, so the array stays empty, while the accuracy
  // text above is written either way.
  if (t.accurateRip) {
    for (const TrackAccuracy::Seen& e : t.accuracy.seen) {
      json.BeginObject();
      // A checksum of 0 marks an entry that does not hold the track. It is still listed, so index
      // 0 here is "entry 1" in the text log.
      json.Key("holdsTrack").Bool(e.checksum != 0);
      json.Key("confidence").Unsigned(e.confidence);
      json.Key("checksum").String(FormatCrc(e.checksum));
      json.Key("matches");
      // v2 is tested first, so an entry that matches both versions is reported as "v2".
      if (e.matchesV2)
        json.String("v2");
      else if (e.matchesV1)
        json.String("v1");
      else
        json.Null();
      json.EndObject();
    }
  }
  json.EndArray();
}

void ReadMembers(JsonWriter& json, const TrackLogEntry& t, bool secure) {
  const ReadTally& r = t.tally;
  json.Key("passes").Unsigned(t.passes);
  json.Key("readCommands").Unsigned(r.readCommands);
  json.Key("reReads").Unsigned(r.reReads);
  json.Key("failedCommands").Unsigned(r.failedCommands);
  json.Key("retriedReads").Unsigned(r.retriedReads);
  json.Key("retriedStretches").Unsigned(r.retriedStretches);
  json.Key("unverifiedJoins").Unsigned(r.unverifiedJoins);
  // The address means something only when at least one join is unverified, so a count of 0 puts
  // CDAR_NO_LBA in its place and the member becomes null.
  OptionalLba(json, "firstUnverifiedLba",
              r.unverifiedJoins > 0 ? r.firstUnverifiedLba : CDAR_NO_LBA);
  OptionalLba(json, "unanchoredLba", r.unanchoredLba);
  json.Key("silentJoins").Unsigned(r.silentJoins);
  json.Key("restarts").BeginArray();
  for (uint32_t lba : r.restarts) json.Unsigned(lba);
  json.EndArray();
  // True when places were lost beyond those in the array; the text log shows the same with a "+"
  // after its count.
  json.Key("restartsUnlisted").Bool(r.restartsUnlisted);
  json.Key("secure");
  // These counts belong to secure mode; in burst mode the whole member is null, so that zeros are
  // not mistaken for results.
  if (secure) {
    json.BeginObject();
    json.Key("confirmedSectors").Unsigned(r.confirmedSectors);
    json.Key("c2ConfirmedSectors").Unsigned(r.c2ConfirmedSectors);
    json.Key("reReadSectors").Unsigned(r.reReadSectors);
    json.Key("c2ErrorSectors").Unsigned(r.c2ErrorSectors);
    json.EndObject();
  } else {
    json.Null();
  }
  json.Key("suspicious").BeginArray();
  // Written in both modes, whereas the text log prints its suspicious line only in secure mode.
  for (const CdarLbaSpan& s : r.suspicious) {
    json.BeginObject();
    json.Key("startLba").Unsigned(s.startLba);
    json.Key("sectors").Unsigned(s.sectors);
    json.Key("time").String(FormatStretch(s.startLba, s.sectors, t.startLba));
    json.EndObject();
  }
  json.EndArray();
  json.Key("suspiciousUnlisted").Bool(r.suspiciousUnlisted);
  json.Key("cacheNotEmptied").Unsigned(r.cacheNotEmptied);
  json.Key("zeroFilledBytes").Unsigned(r.zeroFilledBytes);
}

void TrackObject(JsonWriter& json, const RipLog& log, const TrackLogEntry& t) {
  json.BeginObject();
  json.Key("number").Unsigned(t.number);
  json.Key("file");
  if (t.file.empty())
    json.Null();
  else
    json.String(t.file);
  json.Key("startLba").Unsigned(t.startLba);
  // The last sector belongs to the track: start 150 with 100 sectors ends at 249. It takes sectors
  // to be at least 1, as the unsigned sum for start 0 and 0 sectors wraps round.
  json.Key("endLba").Unsigned(t.startLba + t.sectors - 1);
  json.Key("sectors").Unsigned(t.sectors);
  json.Key("length").String(FormatMsf(t.sectors));
  if (log.text != nullptr) {
    json.Key("cdText");
    Texts(json, log.text->Track(t.number));
  }
  OptionalCrc(json, "testCrc32", t.testCrc);
  OptionalCrc(json, "copyCrc32", t.copyCrc);
  // Both checksums need the flag and a copy CRC, which exists only when the audio was read to the
  // end. The text log asks for the flag alone.
  const bool sums = t.accurateRip && t.copyCrc;
  OptionalCrc(json, "accurateRipV1", sums ? std::optional<uint32_t>(t.arv1) : std::nullopt);
  OptionalCrc(json, "accurateRipV2", sums ? std::optional<uint32_t>(t.arv2) : std::nullopt);
  AccuracyMembers(json, t);
  ReadMembers(json, t, log.secure);
  json.Key("peak");
  if (t.peak) {
    json.BeginObject();
    json.Key("sample").Unsigned(*t.peak);
    // The cast makes this a floating-point division; a peak of half kFullScale gives 0.5.
    json.Key("level").Decimal(double(*t.peak) / kFullScale, 6);
    json.Key("text").String(PeakText(*t.peak));
    json.EndObject();
  } else {
    json.Null();
  }
  json.Key("extraction");
  // The audio's duration decides whether there is an extraction object. The time taken may still
  // be 0, in which case only speed is null.
  if (t.time.audioSeconds > 0) {
    json.BeginObject();
    json.Key("audioSeconds").Decimal(t.time.audioSeconds, 3);
    json.Key("seconds").Decimal(t.time.seconds, 3);
    json.Key("clock").String(t.time.driveClock ? "simulated drive" : "wall");
    json.Key("speed");
    if (const std::optional<double> speed = t.time.Speed())
      json.Decimal(*speed, 2);
    else
      json.Null();
    json.EndObject();
  } else {
    json.Null();
  }
  json.Key("result").String(t.result);
  // Derived from the exact text "ok", so a change to that wording where results are set must be
  // made here as well.
  json.Key("ok").Bool(t.result == "ok");
  json.EndObject();
}

}  // namespace

std::string RipJsonText(const RipLog& log, const std::string& logSha256) {
  JsonWriter json;
  json.BeginObject();
  json.Key("generator").String(log.generator);
  json.Key("date").String(log.date);
  SettingsObject(json, log);
  DriveObject(json, log);
  // With no disc or an empty track list the "toc" key is missing, not null; the test also guards
  // front() and back() in TocObject.
  if (log.disc != nullptr && !log.disc->tracks.empty()) TocObject(json, *log.disc);
  DiscIdObject(json, log);
  if (log.text != nullptr) CdTextObject(json, *log.text);
  json.Key("accurateRip").BeginObject();
  json.Key("source").String(log.accurateRipSource);
  json.Key("response").String(log.accurateRipLookup);
  json.Key("found").Bool(log.accurateRipFound);
  json.EndObject();
  json.Key("tracks").BeginArray();
  for (const TrackLogEntry& t : log.tracks) TrackObject(json, log, t);
  json.EndArray();
  json.Key("summary").String(log.summary);
  json.Key("accuracySummary").String(log.accurateRipSummary);
  // The digest exists only once the text log has been built, so RipLogText has to run first;
  // LogSealDigest can take the digest from its text.
  json.Key("logSha256").String(logSha256);
  json.EndObject();
  return json.Text();
}

}  // namespace cdar
