/*
 * Turns comma-separated text into track numbers or track lengths. Both list parsers split the text
 * with SplitCommas, check the items in order and stop at the first bad one with a message that
 * quotes it. The caller's vector is replaced only when the whole list is good.
 */
#include "track_list.h"

#include <set>

namespace cdar {
namespace {

constexpr uint32_t kFramesPerSecond = 75;
// Longer than any disc: 100 minutes.
constexpr uint32_t kLongestTrackSectors = 100 * 60 * kFramesPerSecond;

// A run of decimal digits, no sign, no spaces, at most max.
bool ParseDigits(const std::string& text, uint32_t max, uint32_t& value) {
  // Nine digits reach at most 999,999,999, so v cannot overflow 32 bits before it is compared with
  // max. Leading zeros count towards the nine.
  if (text.empty() || text.size() > 9) return false;
  uint32_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  if (v > max) return false;
  value = v;
  return true;
}

bool ParseTrackNumber(const std::string& text, uint32_t lowest, uint32_t& number) {
  // number is written even when it is below lowest, so it counts only when this returns true.
  return ParseDigits(text, kHighestTrackNumber, number) && number >= lowest;
}

// "1500", "4:00" or "4:00.40" to sectors.
bool ParseLength(const std::string& item, uint32_t& sectors) {
  const size_t colon = item.find(':');
  if (colon == std::string::npos) return ParseDigits(item, kLongestTrackSectors, sectors);
  const size_t dot = item.find('.', colon);
  const std::string secondsText =
      item.substr(colon + 1, dot == std::string::npos ? dot : dot - colon - 1);
  uint32_t minutes = 0, seconds = 0, frames = 0;
  if (!ParseDigits(item.substr(0, colon), 99, minutes) || secondsText.size() != 2 ||
      !ParseDigits(secondsText, 59, seconds))
    return false;
  if (dot != std::string::npos) {
    const std::string framesText = item.substr(dot + 1);
    if (framesText.size() != 2 || !ParseDigits(framesText, kFramesPerSecond - 1, frames))
      return false;
  }
  // 4:00.40 gives (4 * 60 + 0) * 75 + 40 = 18040. The largest time, 99:59.74, is 449999 sectors,
  // just under kLongestTrackSectors.
  sectors = (minutes * 60 + seconds) * kFramesPerSecond + frames;
  return true;
}

}  // namespace

std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> items;
  size_t begin = 0;
  for (;;) {
    const size_t comma = text.find(',', begin);
    // With no comma left the count is huge and substr stops at the end of the text. Empty text
    // yields one empty item, which both parsers reject.
    items.push_back(text.substr(begin, comma - begin));
    if (comma == std::string::npos) return items;
    begin = comma + 1;
  }
}

bool ParseTrackList(const std::string& text, std::vector<uint32_t>& tracks, std::string& error,
                    uint32_t lowest) {
  // The set sorts and drops duplicates: "3-5,4,1" gives 1, 3, 4, 5.
  std::set<uint32_t> numbers;
  for (const std::string& item : SplitCommas(text)) {
    const size_t dash = item.find('-');
    const std::string firstText = dash == std::string::npos ? item : item.substr(0, dash);
    // Only the first dash splits: "3-5-7" leaves "5-7" here, which fails as a number. A single
    // number becomes a range from itself to itself.
    const std::string lastText = dash == std::string::npos ? item : item.substr(dash + 1);
    uint32_t first = 0, last = 0;
    if (!ParseTrackNumber(firstText, lowest, first) || !ParseTrackNumber(lastText, lowest, last)) {
      error = "bad track list \"" + text + "\": \"" + item + "\" is not a track number (" +
              std::to_string(lowest) + " to 99) or a range like 3-5";
      return false;
    }
    if (first > last) {
      error = "bad track list \"" + text + "\": the range " + item + " runs backwards";
      return false;
    }
    for (uint32_t t = first; t <= last; ++t) numbers.insert(t);
  }
  tracks.assign(numbers.begin(), numbers.end());
  return true;
}

bool ParseLengthList(const std::string& text, std::vector<uint32_t>& sectors, std::string& error) {
  std::vector<uint32_t> lengths;
  for (const std::string& item : SplitCommas(text)) {
    uint32_t length = 0;
    // "0" and "0:00" are well formed, so the zero length needs its own test.
    if (!ParseLength(item, length) || length == 0) {
      error = "bad track lengths \"" + text + "\": \"" + item +
              "\" is not a length in sectors (like 1500) or a time (like 4:00 or 4:00.40)";
      return false;
    }
    lengths.push_back(length);
  }
  if (lengths.size() > kHighestTrackNumber) {
    error = "bad track lengths: a disc holds at most 99 tracks";
    return false;
  }
  sectors = std::move(lengths);
  return true;
}

}  // namespace cdar
