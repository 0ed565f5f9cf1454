// The asset generator's two halves: pictures into <game>/Pics, sounds into <game>/Sounds.
#pragma once

#include <string>

namespace korvo::assetgen {

// Each writes every file of its kind into `dir` (which must exist); false when a file failed.
bool MakePictures(const std::string& dir);
bool MakeSounds(const std::string& dir);

}  // namespace korvo::assetgen
