// The Dictionary container of a parsed dictionary text, and the check that a written file maps
// to the same dictionary. The text is parsed by the programs' own reader, so the container holds
// exactly what the server would build from the text: the same keys in the same order, the same
// slots in the same order. The container stores each key once and each distinct word once
// (records may share arena ranges), which the text form cannot.
//
//   auto parsed = dictionary::parse_dictionary_tsv(text);
//   auto builder = data::dictionary_container(*parsed, metadata);
//   builder->write(path); data::check_dictionary_container(*parsed, path);
#pragma once

#include "kestrune/dictionary/dictionary.h"
#include "kestrune/format/container.h"
#include "tools/container_writer/container_writer.h"

#include <expected>
#include <filesystem>
#include <string>

namespace kestrune::tools::data {

// Fails only when an arena would outgrow the u32 offsets of the records.
std::expected<ContainerBuilder, std::string>
dictionary_container(const dictionary::Dictionary& parsed, format::Metadata metadata);

// Maps the file with map_dictionary and compares every key and slot with `expected`.
std::expected<void, std::string> check_dictionary_container(const dictionary::Dictionary& expected,
                                                            const std::filesystem::path& path);

} // namespace kestrune::tools::data
