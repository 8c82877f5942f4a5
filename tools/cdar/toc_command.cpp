// cdar toc: the exact table of contents, what lies before track 1, the catalogue number and
// the disc IDs, and the disc's CD-Text.
#include <cstdio>
#include <memory>

#include "commands.h"
#include "disc_text.h"
#include "disc_toc.h"
#include "ripping.h"
#include "source.h"
#include "toc_text.h"

namespace cdar {

int RunToc(const Options& options) {
  std::string error;
  std::unique_ptr<Source> source = OpenSource(options, error);
  DiscToc disc;
  if (source == nullptr || !ReadDiscToc(source->reader2(), disc, error)) {
    PrintError(error);
    return kExitFailure;
  }
  ProbeLeadingAudio(source->reader2(), disc, BufferSectors(kDefaultReadSize - 2 * kDefaultOverlap));
  DiscIds ids;
  std::string idError;
  const bool haveIds = ComputeDiscIds(disc, ids, idError);
  std::fputs(TocText(disc, haveIds ? &ids : nullptr, idError).c_str(), stdout);
  std::fputs(DiscTextLines(ReadDiscText(source->reader2(), disc)).c_str(), stdout);
  std::printf("drive: %s\n", source->DriveDescription().c_str());
  return kExitSuccess;
}

}  // namespace cdar
