// Helpers shared by the OS service files: whole writes and temporary files beside a target.
#pragma once

#include <cstddef>
#include <string>

namespace korvo::os::detail {

// Writes every byte (retrying after interrupts); false on an error.
bool WriteAll(int fd, const void* data, size_t size);
// Creates a new temporary file beside `name` (relative to `folderFd`, in the same folder, so that
// a rename stays on one file system) with O_EXCL and without following links. Returns the
// descriptor and its name in *temp, or -1.
int OpenTempBeside(int folderFd, const std::string& name, int mode, std::string* temp);

}  // namespace korvo::os::detail
