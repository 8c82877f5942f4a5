/*
 * Turns the text of option values into numbers, sample ranges and damage records for a generated
 * disc. The list parsers split the text at commas, check each item with the small helpers for
 * counts, lengths and positions, and collect the results in a local vector. That vector replaces
 * the caller's only after the last item has passed, so a failed call leaves the output as it was
 * and gives a message quoting the bad item.
 */
#include "generate_values.h"

#include <cstdlib>
#include <utility>

#include "base/sector.h"
#include "track_list.h"

namespace cdar {
namespace {

using cdareader::kSamplesPerSector;
using cdareader::sim::AudioContent;

// A run of decimal digits, no sign, no spaces, at most max.
bool ParseCount(const std::string& text, uint64_t max, uint64_t& value) {
  // Twelve digits at most keep v below 10^12, so the sum cannot overflow 64 bits before it is
  // compared with max. Leading zeros count towards the twelve.
  if (text.empty() || text.size() > 12) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > max) return false;
  value = v;
  return true;
}

bool EndsInS(const std::string& text) { return !text.empty() && text.back() == 's'; }

// "150" (sectors) or "44100s" (samples), as samples.
bool ParseSampleLength(const std::string& text, uint32_t& samples) {
  // Both forms end up as samples: "150" gives 150 * 588 = 88,200 and "44100s" gives 44,100. Zero
  // is accepted.
  uint64_t value = 0;
  if (EndsInS(text)) {
    if (!ParseCount(text.substr(0, text.size() - 1), kLongestSectors * kSamplesPerSector, value))
      return false;
  } else {
    if (!ParseCount(text, kLongestSectors, value)) return false;
    value *= kSamplesPerSector;
  }
  // Fits: the bound in either form is 450,000 * 588 = 264,600,000 samples.
  samples = static_cast<uint32_t>(value);
  return true;
}

// A position of a stretch: an LBA ("1200", the samples of its sector) or a sample ("705600s");
// [first, end) in samples.
bool ParsePosition(const std::string& text, uint64_t& first, uint64_t& end) {
  // An LBA covers its whole sector, so "1200" gives [705600, 706188), while "705600s" gives the
  // single sample [705600, 705601).
  uint64_t value = 0;
  if (EndsInS(text)) {
    if (!ParseCount(text.substr(0, text.size() - 1), kLongestSectors * kSamplesPerSector, value))
      return false;
    first = value;
    end = value + 1;
    return true;
  }
  if (!ParseCount(text, kLongestSectors, value)) return false;
  first = value * kSamplesPerSector;
  end = first + kSamplesPerSector;
  return true;
}

}  // namespace

bool ParseFraction(const std::string& text, double& value) {
  char* end = nullptr;
  // For empty text strtod is not called and end stays null, which the next line rejects.
  const double v = text.empty() ? -1.0 : std::strtod(text.c_str(), &end);
  // The whole text must have been read, so "0.5x" fails. The range test is written as a negated
  // "inside" so that NaN, for which both comparisons are false, is refused too.
  if (end == nullptr || *end != '\0' || !(v >= 0.0 && v <= 1.0)) return false;
  value = v;
  return true;
}

bool ParseAudioContent(const std::string& text, AudioContent& content) {
  static const struct {
    const char* name;
    AudioContent content;
  } kNames[] = {{"noise", AudioContent::Noise},     {"tone", AudioContent::Tone},
                {"square", AudioContent::Square},   {"dither", AudioContent::Dither},
                {"silence", AudioContent::Silence}, {"mixed", AudioContent::Mixed}};
  for (const auto& entry : kNames) {
    // The match is exact, so case and spaces count.
    if (text != entry.name) continue;
    content = entry.content;
    return true;
  }
  return false;
}

bool ParseSampleLengths(const std::string& option, const std::string& text,
                        std::vector<uint32_t>& samples, std::string& error) {
  // One bad item rejects the whole list.
  std::vector<uint32_t> lengths;
  for (const std::string& item : SplitCommas(text)) {
    uint32_t length = 0;
    if (!ParseSampleLength(item, length)) {
      error = "bad length for " + option + ": \"" + item +
              "\" (sectors like 150, or samples like 44100s; at most 100 minutes)";
      return false;
    }
    lengths.push_back(length);
  }
  samples = std::move(lengths);
  return true;
}

bool ParseSectorCounts(const std::string& option, const std::string& text,
                       std::vector<uint32_t>& sectors, std::string& error) {
  std::vector<uint32_t> counts;
  for (const std::string& item : SplitCommas(text)) {
    uint64_t count = 0;
    // Zero is a valid count here, for example for a track without a pregap.
    if (!ParseCount(item, kLongestSectors, count)) {
      error = "bad sectors for " + option + ": \"" + item + "\" (a whole number from 0 to " +
              std::to_string(kLongestSectors) + ")";
      return false;
    }
    counts.push_back(static_cast<uint32_t>(count));
  }
  sectors = std::move(counts);
  return true;
}

bool ParseSilentStretches(const std::string& option, const std::string& text,
                          std::vector<cdareader::sim::SilentStretch>& stretches,
                          std::string& error) {
  std::vector<cdareader::sim::SilentStretch> parsed;
  for (const std::string& item : SplitCommas(text)) {
    const size_t dash = item.find('-');
    uint64_t first = 0, firstEnd = 0, last = 0, end = 0;
    // first is the start of the left position and end the end of the right one, so "1200-1260"
    // becomes [705600, 741468), with sector 1260 included. firstEnd is not used further.
    if (dash == std::string::npos || !ParsePosition(item.substr(0, dash), first, firstEnd) ||
        !ParsePosition(item.substr(dash + 1), last, end) || last < first) {
      error = "bad stretch for " + option + ": \"" + item +
              "\" (FIRST-LAST, each an LBA like 1200 or a sample like 705600s, the last not "
              "before the first)";
      return false;
    }
    parsed.push_back({first, end});
  }
  stretches = std::move(parsed);
  return true;
}

bool ParseDamageList(const std::string& option, const std::string& text,
                     std::vector<cdareader::sim::DiscDamage>& damage, std::string& error) {
  std::vector<cdareader::sim::DiscDamage> parsed;
  for (const std::string& item : SplitCommas(text)) {
    const size_t dash = item.find('-');
    const size_t colon = item.find(':');
    uint64_t first = 0, last = 0;
    double rate = 0.0;
    // The order of the tests matters: both marks must exist with the colon after the dash before
    // the substr lengths are computed, or colon - dash - 1 would wrap around. In "1200-1260:0.5"
    // the dash is at 4 and the colon at 9, giving "1200", "1260" and "0.5".
    if (dash == std::string::npos || colon == std::string::npos || colon < dash ||
        !ParseCount(item.substr(0, dash), kLongestSectors, first) ||
        !ParseCount(item.substr(dash + 1, colon - dash - 1), kLongestSectors, last) ||
        last < first || !ParseFraction(item.substr(colon + 1), rate)) {
      error = "bad damage for " + option + ": \"" + item +
              "\" (FIRST-LAST:RATE, the LBAs of the first and the last sector and a rate from 0 "
              "to 1, like 1200-1260:0.5)";
      return false;
    }
    // The last sector is stored as given, inclusive, unlike the exclusive end of a silent stretch.
    parsed.push_back({static_cast<uint32_t>(first), static_cast<uint32_t>(last), rate});
  }
  damage = std::move(parsed);
  return true;
}

}  // namespace cdar
