// The output file of one track: a canonical WAV file, the raw bytes as delivered, or a FLAC
// file (and, as raw bytes, the text files beside them). It is written under a temporary name
// of its own in its folder, created exclusively, and renamed into place only when complete;
// a track that fails leaves nothing behind that looks complete, and two writers of one
// target never share a file.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "arguments.h"
#include "flac_writer.h"

namespace cdar {

constexpr size_t kWavHeaderBytes = 44;

// The canonical 44-byte RIFF header of 16-bit stereo PCM at 44,100 Hz with dataBytes of
// samples: "RIFF", 36 + dataBytes, "WAVE", a 16-byte "fmt " chunk, "data", dataBytes.
std::array<uint8_t, kWavHeaderBytes> WavHeader(uint32_t dataBytes);

// The bytes of a title a file name keeps: with the track number, the extension and the
// temporary name's additions the name stays within the 255 bytes file systems allow.
constexpr size_t kMostTitleBytes = 200;

// trackNN.wav, trackNN.raw or trackNN.flac; with a title, "NN - TITLE.wav" and so on, the
// title's characters that file systems refuse replaced by "_" (and without a title left
// after that, trackNN.wav again).
std::string TrackFileName(uint32_t track, OutputFormat format, const std::string& title = "");
// A title as a part of a file name: characters that Windows or Linux file systems refuse
// (control characters, / \ : * ? " < > |) become "_", leading and trailing spaces and dots
// go, and what is left is cut at a character boundary to at most maxBytes bytes.
std::string FileNameTitle(const std::string& title, size_t maxBytes);
// DIR/ and the track's file name.
std::filesystem::path TrackFilePath(const std::filesystem::path& dir, uint32_t track,
                                    OutputFormat format, const std::string& title = "");

// Every file a command would write must be free, or force given: checked before any read.
// A link that leads nowhere is something there too. False with a message naming the first
// file that exists.
bool CheckTargets(const std::vector<std::filesystem::path>& targets, bool force,
                  std::string& error);

// Makes a folder and the folders above it where missing.
bool MakeFolder(const std::filesystem::path& dir, std::string& error);

class TrackFile {
 public:
  // flac: the settings of a FLAC file, for that format only. replace: Commit replaces a file
  // at the target; otherwise it leaves one alone and fails.
  TrackFile(std::filesystem::path target, OutputFormat format, FlacSettings flac = {},
            bool replace = false);
  ~TrackFile();  // removes the temporary file unless Commit renamed it
  TrackFile(const TrackFile&) = delete;
  TrackFile& operator=(const TrackFile&) = delete;

  // Creates the temporary file (and a WAV header to be completed by Commit).
  bool Open(std::string& error);
  bool Write(const uint8_t* data, size_t count, std::string& error);
  // Completes the header, closes the file and renames it to the target. Errors name their
  // cause, like "No space left on device".
  bool Commit(std::string& error);

  const std::filesystem::path& target() const { return target_; }
  // The temporary file's path while it is written; empty before Open.
  const std::filesystem::path& temporary() const { return temporary_; }

 private:
  std::string WriteError() const;

  std::filesystem::path target_;
  std::filesystem::path temporary_;
  OutputFormat format_;
  bool replace_;
  std::FILE* out_ = nullptr;
  FlacSettings flacSettings_;
  FlacWriter flac_;
  uint64_t dataBytes_ = 0;
  bool open_ = false;
};

}  // namespace cdar
