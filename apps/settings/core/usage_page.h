// The pieces of the usage page: its table rows and the level table it reads.
#pragma once

#include "apps/settings/core/element.h"

#include <array>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "kestrune/core/engine/components/usage_counts.h"
#include "kestrune/translate/level_table.h"

namespace kestrune::settings {

// The four counts, each grouped by thousands.
std::array<std::string, 4> usage_row_cells(const core::UsageCounts& counts);

// The label 110 wide (semibold in a header row), then the four cells 90 wide each, 8 apart.
Element usage_table_row(std::string_view label, std::array<std::string, 4> cells, bool header);

// The level table in a file; the error is the read or parse error's text.
std::expected<translate::LevelTable, std::string>
usage_level_table(const std::filesystem::path& path);

} // namespace kestrune::settings
