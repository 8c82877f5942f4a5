// The AccurateRip database's response for a disc, from a file or a folder the user names: the
// one place where `cdar offset find` gets it.
#pragma once

#include <string>

#include "accuraterip_response.h"
#include "disc_id.h"

namespace cdar {

// where: a response file, or a folder holding the disc's file as the database lays it out
// (x/y/z/dBAR-....bin, AccurateRipPath) or by its name alone. False with a message when
// there is no file for the disc, it cannot be read, or it does not parse for the disc.
bool LoadAccurateRipResponse(const std::string& where, const AccurateRipDiscId& id,
                             AccurateRipResponse& response, std::string& error);

}  // namespace cdar
