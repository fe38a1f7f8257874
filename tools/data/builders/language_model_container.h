// The LanguageModel container of a bigram model read from its text pair, and the check that a
// written file maps to the same model. The text pair is read by the programs' own loader, whose
// tables (word arena, word records, hash index, row offsets, successor rows) are exactly the
// sections a container needs, so they are written as they are.
//
//   auto model = lm::load_language_model_tsv(unigram, bigram);
//   auto builder = data::language_model_container(*model, metadata);
//   builder.write(path); data::check_language_model_container(*model, path);
#pragma once

#include "kestrune/format/container.h"
#include "kestrune/lm/bigram_model.h"
#include "tools/container_writer/container_writer.h"

#include <expected>
#include <filesystem>
#include <string>

namespace kestrune::tools::data {

ContainerBuilder language_model_container(const lm::BigramModel& model, format::Metadata metadata);

// Maps the file with map_language_model, compares its tables with `expected` and checks that
// both answer the same scores for every stored pair and every word after the sentence start.
std::expected<void, std::string> check_language_model_container(const lm::BigramModel& expected,
                                                                const std::filesystem::path& path);

} // namespace kestrune::tools::data
