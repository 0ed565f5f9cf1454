// The picture-size cap of the fuzz targets' image readers (imaging::SetPictureSizeLimit): the
// libFuzzer build of a harness that decodes pictures sets it, the replay programs of make test
// keep the programs' limits. Under the sanitizer, filling the 256 MB of the largest picture takes
// 2-3.5 s on an idle machine and 30-45 s at a load of 50, past libFuzzer's timeout whatever the
// decoder; a picture of this many pixels (4 MB at 32 bits) takes a small part of a second there.
#pragma once

#include <cstdint>

namespace korvo::fuzz {

constexpr int64_t FuzzPictureLimit = int64_t(1) << 20;

}  // namespace korvo::fuzz
