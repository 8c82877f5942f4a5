/*
 * Recognises FLAC files, checks that they hold CD audio and serves their decoded bytes from any
 * byte offset. libFLAC hands over one frame at a time through the callbacks Write and Error, which
 * share a State with Read. Read copies from the frame held there and asks for another when the
 * offset lies outside it. Without CDAR_SIM_FLAC, measuring, opening and reading report failure
 * instead.
 */
#include "sim/flac_image.h"

#include <cstring>
#include <fstream>
#include <vector>

#if CDAR_SIM_FLAC
#include <FLAC/metadata.h>
#include <FLAC/stream_decoder.h>
#endif

namespace cdareader::sim {

bool IsFlacFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  char magic[4] = {};
  return in.read(magic, 4) && std::memcmp(magic, "fLaC", 4) == 0;
}

#if CDAR_SIM_FLAC

bool MeasureFlacFile(const std::filesystem::path& path, const std::string& name, uint64_t& samples,
                     std::string& error) {
  FLAC__StreamMetadata info;
  if (!FLAC__metadata_get_streaminfo(path.string().c_str(), &info)) {
    error = "FLAC file " + name + " cannot be read (no STREAMINFO)";
    return false;
  }
  const FLAC__StreamMetadata_StreamInfo& s = info.data.stream_info;
  if (s.sample_rate != 44100 || s.channels != 2 || s.bits_per_sample != 16) {
    error = "FLAC file " + name + " holds " + std::to_string(s.channels) + " channels of " +
            std::to_string(s.bits_per_sample) + " bits at " + std::to_string(s.sample_rate) +
            " Hz, not CD audio (2 channels of 16 bits at 44100 Hz)";
    return false;
  }
  // STREAMINFO uses 0 for an unknown total, which gives no length to work with. samples is written
  // only once every check has passed.
  if (s.total_samples == 0) {
    error = "FLAC file " + name + " does not say how many samples it holds";
    return false;
  }
  samples = s.total_samples;
  return true;
}

struct FlacImageDecoder::State {
  FLAC__StreamDecoder* decoder = nullptr;
  bool open = false;
  // The last frame decoded: its first sample and its samples as disc bytes.
  uint64_t frameStart = 0;
  std::vector<uint8_t> frame;
  bool failed = false;
};

namespace {

FLAC__StreamDecoderWriteStatus Write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                     const FLAC__int32* const buffer[], void* client) {
  auto* state = static_cast<FlacImageDecoder::State*>(client);
  const uint32_t n = frame->header.blocksize;
  state->frameStart = frame->header.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER
                          ? frame->header.number.sample_number
                          : uint64_t{frame->header.number.frame_number} * n;
  state->frame.resize(size_t{n} * 4);
  for (uint32_t i = 0; i < n; ++i)
    for (int c = 0; c < 2; ++c) {
      // Shifting fixes the byte order whatever the host's: -2 becomes 0xFFFE and is stored as FE
      // FF. Sample i fills bytes 4i to 4i + 3, left before right.
      const auto sample = static_cast<uint16_t>(static_cast<int16_t>(buffer[c][i]));
      state->frame[4 * i + 2 * c] = static_cast<uint8_t>(sample);
      state->frame[4 * i + 2 * c + 1] = static_cast<uint8_t>(sample >> 8);
    }
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void Error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* client) {
  // libFLAC may report an error here and still return success from the process or seek call, so
  // the flag carries it back to Read.
  static_cast<FlacImageDecoder::State*>(client)->failed = true;
}

}  // namespace

FlacImageDecoder::FlacImageDecoder(const std::filesystem::path& path)
    : state_(std::make_unique<State>()) {
  state_->decoder = FLAC__stream_decoder_new();
  if (state_->decoder == nullptr) return;
  // libFLAC keeps the State pointer for its callbacks, so State has to stay at one address until
  // the decoder is deleted.
  state_->open =
      FLAC__stream_decoder_init_file(state_->decoder, path.string().c_str(), Write, nullptr, Error,
                                     state_.get()) == FLAC__STREAM_DECODER_INIT_STATUS_OK;
}

FlacImageDecoder::~FlacImageDecoder() {
  if (state_->decoder != nullptr) FLAC__stream_decoder_delete(state_->decoder);
}

bool FlacImageDecoder::IsOpen() const { return state_->open; }

bool FlacImageDecoder::Read(uint64_t offset, uint8_t* out, size_t count) {
  State& s = *state_;
  size_t done = 0;
  while (done < count && s.open) {
    const uint64_t at = offset + done;
    const uint64_t frameBytesStart = s.frameStart * 4;
    if (!s.frame.empty() && at >= frameBytesStart && at < frameBytesStart + s.frame.size()) {
      const size_t within = static_cast<size_t>(at - frameBytesStart);
      const size_t take = std::min(count - done, s.frame.size() - within);
      std::memcpy(out + done, s.frame.data() + within, take);
      done += take;
      continue;
    }
    // The next frame where the read follows the last one; a seek elsewhere.
    const bool next = !s.frame.empty() && at == frameBytesStart + s.frame.size();
    // Cleared first so that an empty frame after the call means nothing was decoded, as at the end
    // of the stream, where process_single can succeed without calling Write. next needs the old
    // size, so it is worked out before this.
    s.frame.clear();
    s.failed = false;
    // A seek also delivers through Write, with a frame that begins at the target sample. For byte
    // 10 the target is sample 2, whose bytes start at 8, so the next pass copies from 2 bytes into
    // the frame.
    const bool ok = next ? FLAC__stream_decoder_process_single(s.decoder)
                         : FLAC__stream_decoder_seek_absolute(s.decoder, at / 4);
    if (!ok || s.failed || s.frame.empty()) {
      // After a failed seek libFLAC refuses further seeks until it is flushed, so later reads
      // depend on this.
      if (!ok) FLAC__stream_decoder_flush(s.decoder);
      break;
    }
  }
  if (done < count) std::memset(out + done, 0, count - done);
  return done == count;
}

#else  // no libFLAC in this build

bool MeasureFlacFile(const std::filesystem::path&, const std::string& name, uint64_t&,
                     std::string& error) {
  error = "FLAC file " + name + " cannot be read: FLAC is not in this build";
  return false;
}

struct FlacImageDecoder::State {};
FlacImageDecoder::FlacImageDecoder(const std::filesystem::path&) {}
FlacImageDecoder::~FlacImageDecoder() = default;
bool FlacImageDecoder::IsOpen() const { return false; }
bool FlacImageDecoder::Read(uint64_t, uint8_t* out, size_t count) {
  // Zeroed as in the libFLAC build, so the buffer holds silence rather than stale bytes.
  std::memset(out, 0, count);
  return false;
}

#endif

}  // namespace cdareader::sim
