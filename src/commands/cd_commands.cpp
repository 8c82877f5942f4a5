#include "commands/cd_commands.h"

namespace cdareader {

bool RestoreSpeed(DriveAccess&, char) { return false; }

}  // namespace cdareader
