// Lists of numbers as users write them on the command line: track lists like "1,3-5" and
// the track lengths of a generated disc like "1500,4:00,2:30.40".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cdar {

constexpr uint32_t kHighestTrackNumber = 99;

// The items of a comma-separated list, empty ones included: "1,,2" has three.
std::vector<std::string> SplitCommas(const std::string& text);

// Parses a track list: numbers and ranges "a-b" (a <= b) of track numbers lowest to 99,
// separated by commas (lowest 0 admits the hidden track before track 1). Returns the numbers
// in ascending order, each once; false with a message on bad syntax. Whether the tracks exist
// is decided once the disc is known.
bool ParseTrackList(const std::string& text, std::vector<uint32_t>& tracks, std::string& error,
                    uint32_t lowest = 1);

// Parses a comma-separated list of track lengths, each in sectors ("1500") or as a time
// ("4:00" or "4:00.40", minutes:seconds.frames at 75 frames per second). Every length is at
// least one sector. False with a message on bad syntax.
bool ParseLengthList(const std::string& text, std::vector<uint32_t>& sectors, std::string& error);

}  // namespace cdar
