// The POSIX reading behind MappedFile::open, open to the tests of its change checks: the whole
// of an open file as a private copy, or file_changed_error when the file was written to between
// the look at it (`before`, its fstat) and the end of the read.
#pragma once

#include <expected>
#include <memory>
#include <system_error>

#include "kestrune/base/mapped_file.h"

struct stat;

namespace kestrune::base::internal {

std::expected<std::shared_ptr<const MappedFile>, std::error_code>
read_file_snapshot(int fd, const struct stat& before);

} // namespace kestrune::base::internal
