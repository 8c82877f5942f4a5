/*
 * Turns pieces of PCM bytes into a FLAC file through libFLAC's stream encoder, or, in a build
 * without libFLAC, supplies the same methods as stubs that fail with a message. Open builds the
 * metadata blocks, sets up the encoder and opens the file; Write regroups bytes into whole samples
 * and passes them to State::Encode; Finish lets the encoder complete the file. The encoder reaches
 * the file through callbacks that find the shared State by pointer and keep the system error there
 * for later messages. Open must succeed before Write or Finish, and after Finish a new Open is
 * needed.
 */
#include "flac_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "system.h"

#if CDAR_HAVE_FLAC
#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>
#endif

namespace cdar {

// Fields that are empty or zero give no comment, so trackNumber 3 with trackTotal 0 yields
// TRACKNUMBER=3 alone. The entries of more are appended as they stand: one with a name already
// used here becomes a second comment and replaces nothing.
std::vector<VorbisComment> TrackComments(const TrackTags& tags) {
  std::vector<VorbisComment> comments;
  if (tags.trackNumber > 0) comments.push_back({"TRACKNUMBER", std::to_string(tags.trackNumber)});
  if (tags.trackTotal > 0) comments.push_back({"TRACKTOTAL", std::to_string(tags.trackTotal)});
  if (!tags.isrc.empty()) comments.push_back({"ISRC", tags.isrc});
  if (tags.preEmphasis) comments.push_back({"PRE_EMPHASIS", "1"});
  if (!tags.cddbDiscId.empty()) comments.push_back({"DISCID", tags.cddbDiscId});
  if (!tags.musicBrainzDiscId.empty())
    comments.push_back({"MUSICBRAINZ_DISCID", tags.musicBrainzDiscId});
  if (!tags.accurateRipDiscId.empty())
    comments.push_back({"ACCURATERIPDISCID", tags.accurateRipDiscId});
  comments.insert(comments.end(), tags.more.begin(), tags.more.end());
  return comments;
}

#if CDAR_HAVE_FLAC
namespace {

constexpr uint32_t kChannels = 2;
constexpr uint32_t kBitsPerSample = 16;
constexpr uint32_t kSampleRate = 44100;
// 441,000 samples: a track of 1,000,000 samples gets points at 0, 441,000 and 882,000.
constexpr uint32_t kSeekPointSpacing = 10 * kSampleRate;  // samples
constexpr uint32_t kPaddingBytes = 8192;                  // room for tags added later
// State::chunk is sized from this, 8,192 values for the two channels; Encode must not convert more
// than this many samples at once.
constexpr size_t kChunkSamples = 4096;                    // per call to the encoder

// 64-bit file offsets: an hour of audio at level 0 is past 2 GiB.
int SeekFile(std::FILE* file, uint64_t offset) {
#ifdef _WIN32
  return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET);
#else
  return fseeko(file, static_cast<off_t>(offset), SEEK_SET);
#endif
}

int64_t TellFile(std::FILE* file) {
#ifdef _WIN32
  return _ftelli64(file);
#else
  return ftello(file);
#endif
}

// Truncates an existing file. Binary mode matters on Windows, where text mode would alter newline
// bytes in the stream; the stream must also be seekable, because the encoder goes back to the
// header at the end.
std::FILE* OpenFile(const std::filesystem::path& path) {
#ifdef _WIN32
  return _wfopen(path.c_str(), L"w+b");
#else
  return std::fopen(path.c_str(), "w+b");
#endif
}

// The CUESHEET block of a disc's tracks, with the lead-out track (170) at the end; one the
// format's rules for CDs refuse is an error.
bool AddCueSheet(const FlacCueSheet& sheet, std::vector<FLAC__StreamMetadata*>& metadata,
                 std::string& error) {
  FLAC__StreamMetadata* block = FLAC__metadata_object_new(FLAC__METADATA_TYPE_CUESHEET);
  if (block == nullptr) {
    error = "out of memory for the FLAC cue sheet";
    return false;
  }
  // The list owns the block from here on, so the error returns below need no cleanup: State's
  // destructor frees it.
  metadata.push_back(block);
  FLAC__StreamMetadata_CueSheet& cue = block->data.cue_sheet;
  // snprintf cuts an overlong number to the field and keeps the terminating zero.
  std::snprintf(cue.media_catalog_number, sizeof cue.media_catalog_number, "%s", sheet.mcn.c_str());
  cue.lead_in = sheet.leadIn;
  cue.is_cd = true;
  const auto tracks = static_cast<uint32_t>(sheet.tracks.size());
  // Runs one past the last track: with 12 tracks, i = 12 is the lead-out entry, which gets a
  // number and an offset but no indexes.
  for (uint32_t i = 0; i <= tracks; ++i) {
    if (!FLAC__metadata_object_cuesheet_insert_blank_track(block, i)) {
      error = "out of memory for the FLAC cue sheet";
      return false;
    }
    // Taken only after the insert, which may move the track array; a reference from an earlier
    // turn could dangle.
    FLAC__StreamMetadata_CueSheet_Track& track = cue.tracks[i];
    if (i == tracks) {
      track.number = 170;  // the lead-out
      track.offset = sheet.leadOut;
      break;
    }
    const FlacCueTrack& t = sheet.tracks[i];
    track.number = static_cast<FLAC__byte>(t.number);
    track.offset = t.offset;
    std::snprintf(track.isrc, sizeof track.isrc, "%s", t.isrc.c_str());
    track.type = 0;  // audio
    track.pre_emphasis = t.preEmphasis ? 1 : 0;
    // k is the place in the array, not the index number: a track without a pregap has index number
    // 1 at k = 0.
    for (uint32_t k = 0; k < t.indexes.size(); ++k) {
      if (!FLAC__metadata_object_cuesheet_track_insert_blank_index(block, i, k)) {
        error = "out of memory for the FLAC cue sheet";
        return false;
      }
      cue.tracks[i].indices[k].number = static_cast<FLAC__byte>(t.indexes[k].first);
      cue.tracks[i].indices[k].offset = t.indexes[k].second;
    }
  }
  const char* violation = nullptr;
  // The second argument asks for the stricter CD rules, such as offsets in whole sectors and a
  // lead-in of at least 88,200 samples. It runs last because it judges the filled block.
  if (!FLAC__format_cuesheet_is_legal(&cue, true, &violation)) {
    error = std::string("the disc's cue sheet cannot go into a FLAC file: ") +
            (violation != nullptr ? violation : "refused");
    return false;
  }
  return true;
}

}  // namespace

// Everything that belongs to one output file. The encoder holds a raw pointer to it as client
// data, so it lives on the heap and must not move while the encoder exists.
struct FlacWriter::State {
  FLAC__StreamEncoder* encoder = nullptr;
  std::FILE* file = nullptr;
  std::filesystem::path path;
  std::vector<FLAC__StreamMetadata*> metadata;  // kept until the encoder is finished
  std::vector<FLAC__int32> chunk;               // interleaved, for the encoder
  uint8_t partial[4] = {};                      // the bytes of a sample split between two pieces
  size_t partialBytes = 0;
  uint64_t samples = 0;
  // Only the first error is kept, since later ones tend to be consequences of it.
  int writeErrno = 0;      // the error of the first failed write, seek or tell
  bool abandoned = false;  // writes are dropped while the encoder is torn down
  bool finished = false;

  ~State() {
    // The order matters. Deleting a running encoder can make it flush through the callbacks, so
    // the flag is set first to refuse those writes; the metadata blocks go after the encoder that
    // refers to them, and the file closes last because the callbacks use it.
    abandoned = true;
    if (encoder != nullptr) FLAC__stream_encoder_delete(encoder);
    for (FLAC__StreamMetadata* m : metadata) FLAC__metadata_object_delete(m);
    if (file != nullptr) std::fclose(file);
  }

  static FLAC__StreamEncoderWriteStatus Write(const FLAC__StreamEncoder*, const FLAC__byte* data,
                                              size_t bytes, uint32_t, uint32_t, void* client) {
    State& s = *static_cast<State*>(client);
    if (s.abandoned) return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    // Cleared first because a short fwrite need not set errno; a value left by some earlier call
    // would then be reported. EIO stands in when the library gives no reason.
    errno = 0;
    if (std::fwrite(data, 1, bytes, s.file) == bytes) return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    if (s.writeErrno == 0) s.writeErrno = errno != 0 ? errno : EIO;
    return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
  }

  static FLAC__StreamEncoderSeekStatus Seek(const FLAC__StreamEncoder*, FLAC__uint64 offset,
                                            void* client) {
    State& s = *static_cast<State*>(client);
    errno = 0;
    if (!s.abandoned && SeekFile(s.file, offset) == 0) return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
    if (s.writeErrno == 0) s.writeErrno = errno != 0 ? errno : EIO;
    return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
  }

  static FLAC__StreamEncoderTellStatus Tell(const FLAC__StreamEncoder*, FLAC__uint64* offset,
                                            void* client) {
    State& s = *static_cast<State*>(client);
    const int64_t at = TellFile(s.file);
    if (at < 0) return FLAC__STREAM_ENCODER_TELL_STATUS_ERROR;
    *offset = static_cast<FLAC__uint64>(at);
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
  }

  // The encoder's state, or the system's error where a write failed.
  std::string Failure(const char* what) const {
    std::string text = std::string(what) + " " + PathText(path) + ": ";
    // The system's error comes first, because after a failed callback the encoder's own state only
    // says that a callback failed.
    if (writeErrno != 0) return text + std::strerror(writeErrno);
    return text + FLAC__StreamEncoderStateString[FLAC__stream_encoder_get_state(encoder)];
  }

  // Hands `count` whole samples to the encoder, as signed 16-bit little-endian pairs.
  bool Encode(const uint8_t* data, size_t count) {
    while (count > 0) {
      const size_t n = std::min(count, kChunkSamples);
      for (size_t i = 0; i < 2 * n; ++i)
        chunk[i] = static_cast<int16_t>(data[2 * i] | data[2 * i + 1] << 8);
      if (!FLAC__stream_encoder_process_interleaved(encoder, chunk.data(),
                                                    static_cast<uint32_t>(n)))
        return false;
      // Counted after the encoder has accepted the chunk, so a refused chunk is not in samples().
      samples += n;
      data += 4 * n;
      count -= n;
    }
    return true;
  }
};

// Defined here and not in the header, where State is incomplete and unique_ptr could not delete
// it.
FlacWriter::FlacWriter() = default;
FlacWriter::~FlacWriter() = default;

bool FlacWriter::Available() { return true; }

bool FlacWriter::Open(const std::filesystem::path& path, const FlacSettings& settings,
                      std::string& error) {
  // An earlier file still unfinished is abandoned here, even when this call then fails on its
  // settings.
  state_.reset();
  // Checked here because libFLAC itself takes a higher level as 8 without an error.
  if (settings.compressionLevel > kHighestFlacLevel) {
    error =
        "the FLAC compression level is 0 to 8, not " + std::to_string(settings.compressionLevel);
    return false;
  }
  // Built in a local and moved to state_ only at the end: each early return destroys it, which
  // frees the encoder, blocks and file made so far, and leaves the writer with no open file.
  auto s = std::make_unique<State>();
  s->path = path;
  s->chunk.resize(kChannels * kChunkSamples);

  FLAC__StreamMetadata* comments = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
  if (comments == nullptr) {
    error = "out of memory for the FLAC tags";
    return false;
  }
  s->metadata.push_back(comments);
  for (const VorbisComment& c : settings.comments) {
    FLAC__StreamMetadata_VorbisComment_Entry entry;
    // Checks the name's characters and that the value is UTF-8.
    if (c.name.empty() || c.name.find('\0') != std::string::npos ||
        !FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, c.name.c_str(),
                                                                        c.value.c_str()) ||
        c.value.find('\0') != std::string::npos) {
      error = "the tag \"" + c.name + "\" cannot go into a FLAC file (names are ASCII without " +
              "'=', values UTF-8)";
      return false;
    }
    // With false the block takes over the entry's memory instead of copying it. That happens only
    // on success, so the failure branch has to free the entry itself.
    if (!FLAC__metadata_object_vorbiscomment_append_comment(comments, entry, false)) {
      std::free(entry.entry);
      error = "out of memory for the FLAC tags";
      return false;
    }
  }
  if (settings.expectedSamples > 0) {
    FLAC__StreamMetadata* seekTable = FLAC__metadata_object_new(FLAC__METADATA_TYPE_SEEKTABLE);
    if (seekTable == nullptr) {
      error = "out of memory for the FLAC seek table";
      return false;
    }
    s->metadata.push_back(seekTable);
    // These are placeholders with target sample numbers; the encoder fills in the byte offsets
    // while it encodes. Sorting with true also drops duplicate points.
    if (!FLAC__metadata_object_seektable_template_append_spaced_points_by_samples(
            seekTable, kSeekPointSpacing, settings.expectedSamples) ||
        !FLAC__metadata_object_seektable_template_sort(seekTable, true)) {
      error = "out of memory for the FLAC seek table";
      return false;
    }
  }
  if (!settings.cueSheet.tracks.empty() && !AddCueSheet(settings.cueSheet, s->metadata, error))
    return false;
  FLAC__StreamMetadata* padding = FLAC__metadata_object_new(FLAC__METADATA_TYPE_PADDING);
  if (padding == nullptr) {
    error = "out of memory for the FLAC padding";
    return false;
  }
  padding->length = kPaddingBytes;
  s->metadata.push_back(padding);

  s->encoder = FLAC__stream_encoder_new();
  if (s->encoder == nullptr) {
    error = "out of memory for the FLAC encoder";
    return false;
  }
  FLAC__StreamEncoder* e = s->encoder;
  // These setters work only before the encoder is initialised. An estimate of 0 means the length
  // is unknown.
  const bool set = FLAC__stream_encoder_set_channels(e, kChannels) &&
                   FLAC__stream_encoder_set_bits_per_sample(e, kBitsPerSample) &&
                   FLAC__stream_encoder_set_sample_rate(e, kSampleRate) &&
                   FLAC__stream_encoder_set_compression_level(e, settings.compressionLevel) &&
                   FLAC__stream_encoder_set_total_samples_estimate(e, settings.expectedSamples) &&
                   FLAC__stream_encoder_set_metadata(e, s->metadata.data(),
                                                     static_cast<uint32_t>(s->metadata.size()));
  if (!set) {
    error = "the FLAC encoder refused its settings";
    return false;
  }
  // Opened only after the tags, cue sheet and encoder settings are accepted, so a refusal of those
  // leaves an existing file at path untouched.
  s->file = OpenFile(path);
  if (s->file == nullptr) {
    error = "cannot write " + PathText(path) + ": " + std::strerror(errno);
    return false;
  }
  // Must come before the first read or write on the stream.
  std::setvbuf(s->file, nullptr, _IOFBF, 1 << 16);
  // This already writes the metadata through State::Write, so a full disk can show up here; in
  // that case Failure gives the system's error.
  const FLAC__StreamEncoderInitStatus init =
      FLAC__stream_encoder_init_stream(e, State::Write, State::Seek, State::Tell, nullptr, s.get());
  if (init != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
    error = init == FLAC__STREAM_ENCODER_INIT_STATUS_ENCODER_ERROR
                ? s->Failure("cannot write")
                : std::string("the FLAC encoder did not start: ") +
                      FLAC__StreamEncoderInitStatusString[init];
    return false;
  }
  state_ = std::move(s);
  return true;
}

// The writer's open file, or a message that there is none.
FlacWriter::State* FlacWriter::OpenState(std::string& error) {
  // A finished State is kept so that samples() still answers, but it takes no more audio.
  if (state_ == nullptr || state_->finished) {
    error = "no FLAC file is open";
    return nullptr;
  }
  return state_.get();
}

bool FlacWriter::Write(const uint8_t* data, size_t count, std::string& error) {
  State* open = OpenState(error);
  if (open == nullptr) return false;
  State& s = *open;
  // Completes the sample the previous piece left open. After a piece of 3 bytes, one of 6 gives
  // its first byte to that sample; of the other 5, four form the next sample and one is kept.
  if (s.partialBytes > 0) {
    const size_t take = std::min(count, 4 - s.partialBytes);
    std::memcpy(s.partial + s.partialBytes, data, take);
    s.partialBytes += take;
    data += take;
    count -= take;
    // The piece was too short to complete the sample; what it had is stored for the next call.
    if (s.partialBytes < 4) return true;
    s.partialBytes = 0;
    if (!s.Encode(s.partial, 1)) {
      error = s.Failure("cannot write");
      return false;
    }
  }
  if (!s.Encode(data, count / 4)) {
    error = s.Failure("cannot write");
    return false;
  }
  // Keeps the tail that forms no whole sample: of 10 bytes, 8 are encoded and the 2 from data + 8
  // are stored.
  s.partialBytes = count % 4;
  std::memcpy(s.partial, data + count - s.partialBytes, s.partialBytes);
  return true;
}

bool FlacWriter::Finish(std::string& error) {
  State* open = OpenState(error);
  if (open == nullptr) return false;
  State& s = *open;
  // The file stays open and unfinished after this error, so Write can still supply the missing
  // bytes, or Abandon can close it.
  if (s.partialBytes != 0) {
    error = "the audio ends within a sample: " + std::to_string(s.partialBytes) + " bytes left";
    return false;
  }
  // Flushes the last block, then seeks back to fill in STREAMINFO and the seek table, so it needs
  // the file open and the callbacks working.
  if (!FLAC__stream_encoder_finish(s.encoder)) {
    error = s.Failure("cannot finish");
    return false;
  }
  s.finished = true;
  std::FILE* file = s.file;
  // Cleared before closing so that ~State does not close the stream a second time, even when
  // fclose reports an error.
  s.file = nullptr;
  // Buffered bytes may reach the disk only now, so a full disk can first be seen here.
  if (std::fclose(file) != 0) {
    error = "cannot write " + PathText(s.path) + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

void FlacWriter::Abandon() {
  // Leaves a finished file's State alone, so calling this after a successful Finish changes
  // nothing and samples() keeps its count.
  if (state_ != nullptr && !state_->finished) state_.reset();
}

uint64_t FlacWriter::samples() const { return state_ ? state_->samples : 0; }

#else  // no libFLAC in this build

// Empty but complete, as the destructor of the unique_ptr needs a full type in this build too.
struct FlacWriter::State {};

FlacWriter::State* FlacWriter::OpenState(std::string& error) {
  error = "FLAC output is not in this build";
  return nullptr;
}

FlacWriter::FlacWriter() = default;
FlacWriter::~FlacWriter() = default;

bool FlacWriter::Available() { return false; }

// Fails without touching the path, so an existing file there stays as it was.
bool FlacWriter::Open(const std::filesystem::path&, const FlacSettings&, std::string& error) {
  error = "FLAC output is not in this build";
  return false;
}

bool FlacWriter::Write(const uint8_t*, size_t, std::string& error) {
  error = "FLAC output is not in this build";
  return false;
}

bool FlacWriter::Finish(std::string& error) {
  error = "FLAC output is not in this build";
  return false;
}

void FlacWriter::Abandon() {}

uint64_t FlacWriter::samples() const { return 0; }

#endif

}  // namespace cdar
