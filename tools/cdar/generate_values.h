// The values of cdar generate's options for the sound and the damage of a generated disc:
// contents by name, lengths in sectors or samples, stretches of the disc, damaged stretches,
// and the fractions that rates are written as.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/virtual_disc.h"

namespace cdar {

// The longest length taken: 100 minutes, longer than any disc.
constexpr uint32_t kLongestSectors = 100 * 60 * 75;

// A fraction from 0 to 1, like "0.25" or "1". False when it is no number or out of range.
bool ParseFraction(const std::string& text, double& value);

// noise, tone, square, dither, silence or mixed.
bool ParseAudioContent(const std::string& text, cdareader::sim::AudioContent& content);

// A comma-separated list of lengths, each N sectors ("150") or N samples ("44100s", 588 to a
// sector), at most 100 minutes; as samples. False with a message naming option.
bool ParseSampleLengths(const std::string& option, const std::string& text,
                        std::vector<uint32_t>& samples, std::string& error);

// A comma-separated list of sector counts from 0, like the pregaps "150,0,75".
bool ParseSectorCounts(const std::string& option, const std::string& text,
                       std::vector<uint32_t>& sectors, std::string& error);

// A comma-separated list of stretches FIRST-LAST, from the start of FIRST to the end of LAST,
// each an LBA (its whole sector, "1200") or a disc sample ("705600s", sample 0 the first of
// LBA 0), like "1200-1260,705601s-705999s"; the last not before the first.
bool ParseSilentStretches(const std::string& option, const std::string& text,
                          std::vector<cdareader::sim::SilentStretch>& stretches,
                          std::string& error);

// A comma-separated list of damaged stretches FIRST-LAST:RATE, the LBAs of the first and the
// last sector and the rate of failed reads of each, like "1200-1260:0.5,3000-3000:1".
bool ParseDamageList(const std::string& option, const std::string& text,
                     std::vector<cdareader::sim::DiscDamage>& damage, std::string& error);

}  // namespace cdar
