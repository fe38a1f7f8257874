/*
 * Loads a bigram language model from text or from a container, and scores a word by mixing its own
 * frequency with how often it follows the previous word. Both loaders end in the same five tables
 * (word arena, word records, hash index, row offsets, successor rows), so scoring does not depend
 * on the source. Text is read unigrams first, because bigram lines are resolved to ids through the
 * index built from them; a container's tables are checked against each other instead. Each loader
 * runs prepare_totals before returning, since scores divide by the total it stores.
 */
#include "kestrune/lm/bigram_model.h"

#include "kestrune/base/file_io.h"
#include "kestrune/base/lines.h"
#include "kestrune/base/log.h"
#include "kestrune/base/text.h"
#include "kestrune/format/hash_index.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestrune::lm {
namespace {

constexpr std::string_view kLogTarget = "kestrune_lm::bigram_model";
// A record keeps the word's length in 16 bits, so a word over 65535 bytes would lose part of its
// length in the cast.
constexpr std::size_t kMaxWordBytes = std::numeric_limits<std::uint16_t>::max();
constexpr std::uint32_t kMaxU32 = std::numeric_limits<std::uint32_t>::max();
// The smallest positive normal double: the floor of every probability before its logarithm.
constexpr double kMinProbability = std::numeric_limits<double>::min();

constexpr format::SectionTag kWordTag = format::section_tag("WORD");
constexpr format::SectionTag kEntryTag = format::section_tag("ENTR");
constexpr format::SectionTag kHashTag = format::section_tag("HASH");
constexpr format::SectionTag kOffsetsTag = format::section_tag("OFFS");
constexpr format::SectionTag kSuccessorTag = format::section_tag("SUCC");

// A probability of 0 would give minus infinity; the floor makes it about -708.4, which can still
// be added and compared.
double log_probability(double p) {
  return std::log(std::max(p, kMinProbability));
}

// The model's tables as plain spans, fetched once per operation.
struct ModelData {
  std::string_view words;
  std::span<const WordRecord> entries;
  std::span<const std::uint32_t> hash;
  std::span<const std::uint32_t> offsets;
  std::span<const SuccessorRecord> successors;

  // `id` is not checked and must be below entries.size(). The result points into the arena and
  // lives no longer than it.
  std::string_view text(std::uint32_t id) const {
    const WordRecord& r = entries[id];
    return {words.data() + r.text_offset, r.text_length};
  }
  // The index holds ids, not spellings, so the search is given a callback that turns an id into
  // its text.
  std::optional<std::uint32_t> find(std::string_view word) const {
    return format::find_in_hash_index(hash, word, [this](std::uint32_t id) { return text(id); });
  }
};

// The result borrows from the tables passed in and must not outlive them.
ModelData data_of(const format::TextView& words, const format::TableView<WordRecord>& entries,
                  const format::TableView<std::uint32_t>& hash,
                  const format::TableView<std::uint32_t>& offsets,
                  const format::TableView<SuccessorRecord>& successors) {
  return {words.as_str(), entries.records(), hash.records(), offsets.records(),
          successors.records()};
}

// u8string gives UTF-8 on every platform, while string() on Windows uses the narrow encoding; the
// bytes are then copied from char8_t to char.
std::string path_text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::expected<std::string, LanguageModelError> read_utf8_file(const std::filesystem::path& path) {
  auto bytes = base::read_file(path);
  if (!bytes) {
    return std::unexpected(
        LanguageModelError::io(path_text(path) + ": " + bytes.error().message()));
  }
  // Checked over the whole file at once; the parser itself does not look at the encoding.
  if (!base::is_valid_utf8(*bytes)) {
    return std::unexpected(LanguageModelError::io(path_text(path) + ": file is not valid UTF-8"));
  }
  return std::move(*bytes);
}

// True when byte `at` of valid UTF-8 `text` starts a character or is its end.
bool on_boundary(std::string_view text, std::uint64_t at) {
  // UTF-8 continuation bytes have the form 10xxxxxx. "们" is E4 BB AC, so offsets 0 and 3 are
  // boundaries and 1 and 2 are not. An offset past the end gives false without reading the text.
  return at == text.size() ||
         (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80);
}

// A bigram line resolved to ids: the context, the word after it and the count. Pairs are collected
// in file order and sorted later.
struct Pair {
  std::uint32_t first;
  std::uint32_t second;
  std::uint32_t count;
};

} // namespace

// Only takes over the tables: start_id_ stays empty and total_ stays 1.0 until prepare_totals has
// run.
BigramModel::BigramModel(format::TextView words, format::TableView<WordRecord> entries,
                         format::TableView<std::uint32_t> hash,
                         format::TableView<std::uint32_t> offsets,
                         format::TableView<SuccessorRecord> successors,
                         std::optional<format::Metadata> metadata)
    : words_(std::move(words)), entries_(std::move(entries)), hash_(std::move(hash)),
      offsets_(std::move(offsets)), successors_(std::move(successors)),
      metadata_(std::move(metadata)) {}

// Needs the tables in place, since it searches the index. With counts "<s>" 5, "我" 6 and "们" 4 the
// total is 10. The sum is a double because u32 counts together can exceed 32 bits.
void BigramModel::prepare_totals() {
  start_id_ = find_word(kSentenceStart);
  const std::span<const WordRecord> records = entries_.records();
  double total = 0.0;
  for (std::size_t id = 0; id < records.size(); ++id) {
    // "<s>" is left out so that its count does not shrink the unigram share of the other words;
    // its record still supplies the context count at a sentence start.
    if (!start_id_ || id != *start_id_) {
      total += static_cast<double>(records[id].count);
    }
  }
  // Keeps the division in transition_score_ids defined for a model with no words or with only zero
  // counts.
  total_ = total < 1.0 ? 1.0 : total;
}

std::optional<std::uint32_t> BigramModel::find_word(std::string_view text) const {
  return data_of(words_, entries_, hash_, offsets_, successors_).find(text);
}

std::optional<double> BigramModel::transition_score(std::optional<std::string_view> previous,
                                                    std::string_view word) const {
  const ModelData d = data_of(words_, entries_, hash_, offsets_, successors_);
  // The scored word is looked up first, so an unknown one returns before the previous word is
  // hashed.
  const std::optional<std::uint32_t> w = d.find(word);
  if (!w) {
    return std::nullopt;
  }
  return transition_score_ids(previous ? d.find(*previous) : start_id_, *w);
}

// With a total of 10, "我" 6, "们" 4 and the pair "我们" 3, scoring "们" after "我" gives 0.4 * 0.2 + 3
// * 0.8 / 6 = 0.48, whose logarithm is about -0.734. Both ids index the records unchecked.
double BigramModel::transition_score_ids(std::optional<std::uint32_t> context,
                                         std::uint32_t word) const {
  const std::span<const WordRecord> entries = entries_.records();
  const double unigram = static_cast<double>(entries[word].count) / total_;
  // Here the unigram keeps its full weight: "们" scores ln 0.4, about -0.916. After a known context
  // that it never followed it scores only ln 0.08, about -2.526.
  if (!context) {
    return log_probability(unigram);
  }
  const std::uint32_t context_count = entries[*context].count;
  // The bigram term divides by this count.
  if (context_count == 0) {
    return log_probability(unigram);
  }
  const std::span<const std::uint32_t> offsets = offsets_.records();
  const std::span<const SuccessorRecord> successors = successors_.records();
  std::uint32_t pair_count = 0;
  // Widened to 64 bits so that adding 1 to the largest u32 cannot wrap to 0 and pass the test.
  if (std::uint64_t{*context} + 1 < offsets.size()) {
    // Offsets were checked to rise to the end of SUCC; the clamps only keep a row in bounds.
    const std::size_t end = std::min<std::size_t>(offsets[*context + 1], successors.size());
    // Clamped to `end`, not to the table size, so that end - begin cannot go below zero.
    const std::size_t begin = std::min<std::size_t>(offsets[*context], end);
    const auto row = successors.subspan(begin, end - begin);
    // The binary search needs the row in rising word_id order; the text loader gets it by sorting
    // its pairs.
    const auto found =
        std::lower_bound(row.begin(), row.end(), word,
                         [](const SuccessorRecord& r, std::uint32_t id) { return r.word_id < id; });
    // lower_bound may stop at a larger id or at the row's end. Then pair_count stays 0 and only
    // the weighted unigram term is left.
    if (found != row.end() && found->word_id == word) {
      pair_count = found->count;
    }
  }
  // Evaluated in exactly this order; the scores are compared to the last digit.
  const double p = unigram * kUnigramWeight + (static_cast<double>(pair_count) * kBigramWeight) /
                                                  static_cast<double>(context_count);
  return log_probability(p);
}

std::expected<BigramModel, LanguageModelError>
load_language_model_tsv(const std::filesystem::path& unigram_path,
                        const std::filesystem::path& bigram_path) {
  auto unigram = read_utf8_file(unigram_path);
  if (!unigram) {
    return std::unexpected(std::move(unigram.error()));
  }
  auto bigram = read_utf8_file(bigram_path);
  if (!bigram) {
    return std::unexpected(std::move(bigram.error()));
  }
  // The parser copies the words into its own arena, so both file texts may go when this returns.
  return parse_language_model_tsv(*unigram, *bigram);
}

// Words get ids in the order of their first lines. The index is then built over them, and the
// bigram lines become pairs of ids, which are sorted and packed into one row per context.
std::expected<BigramModel, LanguageModelError> parse_language_model_tsv(std::string_view unigram,
                                                                        std::string_view bigram) {
  std::string arena;
  std::vector<WordRecord> records;
  std::unordered_map<std::string_view, std::uint32_t> seen; // only to skip repeated words

  for (const base::Line& line : base::Lines(unigram)) {
    const std::string_view trimmed = base::trim_white_space(line.text);
    // A word that itself begins with '#' is therefore read as a comment.
    if (trimmed.empty() || trimmed.front() == '#') {
      continue;
    }
    const std::size_t tab = trimmed.find('\t');
    if (tab == std::string_view::npos) {
      return std::unexpected(
          LanguageModelError::bad_line(kUnigramFileName, kExpectedUnigram, line.number));
    }
    const std::string_view word = trimmed.substr(0, tab);
    const auto count = base::parse_u32(base::trim_white_space(trimmed.substr(tab + 1)));
    if (!count) {
      return std::unexpected(
          LanguageModelError::bad_line(kUnigramFileName, kCountNotNumber, line.number));
    }
    if (word.size() > kMaxWordBytes) {
      return std::unexpected(
          LanguageModelError::bad_line(kUnigramFileName, kWordTooLong, line.number));
    }
    // The first line of a word wins and counts are not added up. The test follows the count and
    // length checks, so a malformed repeat still fails the load.
    if (seen.contains(word)) {
      continue;
    }
    // Every word must start at a u32 offset, and ids stay below the index's EMPTY slot.
    if (arena.size() > kMaxU32 || records.size() >= kMaxU32) {
      return std::unexpected(
          LanguageModelError::bad_line(kUnigramFileName, kModelTooLarge, line.number));
    }
    // The key is `word` and not a view into `arena`, whose storage can move as it grows.
    seen.emplace(word, static_cast<std::uint32_t>(records.size()));
    // text_offset is the arena's size before the append below, so the order matters: "我" gets 0
    // and takes three bytes, and a following "们" gets 3.
    records.push_back(WordRecord{.text_offset = static_cast<std::uint32_t>(arena.size()),
                                 .count = *count,
                                 .text_length = static_cast<std::uint16_t>(word.size())});
    arena.append(word);
  }
  seen = {};

  std::vector<std::uint32_t> slots =
      format::build_hash_index(records.size(), [&](std::uint32_t id) {
        return std::string_view(arena).substr(records[id].text_offset, records[id].text_length);
      });
  // Borrows the arena, records and slots, which must stay unchanged until the last find below. The
  // offsets and successors are left empty because find does not read them.
  const ModelData lookup{arena, records, slots, {}, {}};

  std::vector<Pair> pairs;
  for (const base::Line& line : base::Lines(bigram)) {
    const std::string_view trimmed = base::trim_white_space(line.text);
    if (trimmed.empty() || trimmed.front() == '#') {
      continue;
    }
    const std::size_t first_tab = trimmed.find('\t');
    const std::size_t second_tab =
        first_tab == std::string_view::npos ? first_tab : trimmed.find('\t', first_tab + 1);
    if (second_tab == std::string_view::npos) {
      return std::unexpected(
          LanguageModelError::bad_line(kBigramFileName, kExpectedBigram, line.number));
    }
    const std::string_view first = trimmed.substr(0, first_tab);
    const std::string_view second = trimmed.substr(first_tab + 1, second_tab - first_tab - 1);
    const std::string_view rest = trimmed.substr(second_tab + 1);
    // Without a third tab find gives npos and substr takes the whole remainder. Columns after the
    // count are cut off here, while a unigram line passes everything after its tab as the count.
    const auto count = base::parse_u32(base::trim_white_space(rest.substr(0, rest.find('\t'))));
    if (!count) {
      return std::unexpected(
          LanguageModelError::bad_line(kBigramFileName, kCountNotNumber, line.number));
    }
    // "<s>" is resolved like any other word, so sentence-start pairs count only if the unigram
    // text lists it.
    const auto first_id = lookup.find(first);
    const auto second_id = lookup.find(second);
    if (!first_id || !second_id) {
      continue;
    }
    // Row offsets are u32 positions among the pairs, so the number of pairs must fit too. Repeated
    // pairs still count towards the limit, as they are dropped later.
    if (pairs.size() >= kMaxU32) {
      return std::unexpected(
          LanguageModelError::bad_line(kBigramFileName, kModelTooLarge, line.number));
    }
    pairs.push_back(Pair{*first_id, *second_id, *count});
  }

  // Of a pair written on several lines the first line's count is kept.
  std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) {
    // Ordering by context makes each row contiguous; ordering by second word within it allows the
    // binary search.
    return a.first != b.first ? a.first < b.first : a.second < b.second;
  });
  // unique keeps the first of a run of equal pairs, which is the earliest line only because the
  // sort is stable.
  pairs.erase(std::unique(pairs.begin(), pairs.end(),
                          [](const Pair& a, const Pair& b) {
                            return a.first == b.first && a.second == b.second;
                          }),
              pairs.end());

  // One slot more than there are words, so the last row has an end too. For three words and the
  // pairs (0,1), (0,2), (2,0) the counting gives 0 2 0 1 and the running sum 0 2 2 3: row 0 is
  // [0,2), row 1 is empty and row 2 is [2,3).
  std::vector<std::uint32_t> offsets(records.size() + 1, 0);
  std::vector<SuccessorRecord> successors;
  successors.reserve(pairs.size());
  for (const Pair& pair : pairs) {
    // Counted one slot further on, so that after the sum offsets[r] is the start of row r and not
    // its end.
    ++offsets[pair.first + 1];
    successors.push_back(SuccessorRecord{pair.second, pair.count});
  }
  for (std::size_t i = 1; i < offsets.size(); ++i) {
    offsets[i] += offsets[i - 1];
  }

  // Read before `records` is moved into the model; `lookup` must not be used after those moves
  // either.
  const std::size_t word_count = records.size();
  BigramModel model(format::TextView::owned(std::move(arena)),
                    format::TableView<WordRecord>::owned(std::move(records)),
                    format::TableView<std::uint32_t>::owned(std::move(slots)),
                    format::TableView<std::uint32_t>::owned(std::move(offsets)),
                    format::TableView<SuccessorRecord>::owned(std::move(successors)), std::nullopt);
  model.prepare_totals();
  base::log_debug(kLogTarget, "语言模型加载完成",
                  {{"words", word_count}, {"bigrams", model.bigram_count()}});
  return model;
}

// The checks come before prepare_totals, whose search for "<s>" already follows ids and text
// offsets taken from the file.
std::expected<BigramModel, LanguageModelError>
map_language_model(const std::filesystem::path& path) {
  auto container = format::open_container(path, format::ContainerKind::LanguageModel);
  if (!container) {
    return std::unexpected(LanguageModelError::format_error(std::move(container.error())));
  }
  auto words = format::container_text_section(*container, kWordTag);
  if (!words) {
    return std::unexpected(LanguageModelError::format_error(std::move(words.error())));
  }
  auto entries = container->table<WordRecord>(kEntryTag);
  if (!entries) {
    return std::unexpected(LanguageModelError::format_error(std::move(entries.error())));
  }
  auto hash = container->table<std::uint32_t>(kHashTag);
  if (!hash) {
    return std::unexpected(LanguageModelError::format_error(std::move(hash.error())));
  }
  auto offsets = container->table<std::uint32_t>(kOffsetsTag);
  if (!offsets) {
    return std::unexpected(LanguageModelError::format_error(std::move(offsets.error())));
  }
  auto successors = container->table<SuccessorRecord>(kSuccessorTag);
  if (!successors) {
    return std::unexpected(LanguageModelError::format_error(std::move(successors.error())));
  }

  const ModelData d = data_of(*words, *entries, *hash, *offsets, *successors);
  for (const WordRecord& record : d.entries) {
    // Added in 64 bits: in 32 bits an offset of 4294967295 and a length of 2 would wrap to 1 and
    // look valid. Both ends must also fall between characters, so no word starts or stops inside
    // one.
    const std::uint64_t end = std::uint64_t{record.text_offset} + record.text_length;
    if (end > d.words.size() || !on_boundary(d.words, record.text_offset) ||
        !on_boundary(d.words, end)) {
      return std::unexpected(LanguageModelError::corrupt(kWordOutsideArena));
    }
  }
  const std::uint64_t word_count = d.entries.size();
  // A lookup reads the records at ids taken from the index, so the index is checked against the
  // word count.
  if (!format::validate_hash_index(d.hash, word_count)) {
    return std::unexpected(LanguageModelError::corrupt(kHashMismatch));
  }
  // The size test comes first: it ensures at least one offset, which back() needs. Offsets that
  // never fall and end at the successor count keep every row inside SUCC.
  if (d.offsets.size() != word_count + 1 || !std::is_sorted(d.offsets.begin(), d.offsets.end()) ||
      d.offsets.back() != d.successors.size()) {
    return std::unexpected(LanguageModelError::corrupt(kOffsetsInconsistent));
  }
  for (const SuccessorRecord& successor : d.successors) {
    // Ids are positions in the word table, so the largest valid one is word_count - 1.
    if (successor.word_id >= word_count) {
      return std::unexpected(LanguageModelError::corrupt(kSuccessorOutside));
    }
  }

  // The metadata is cloned and not moved, because the log call below still reads the container's
  // name.
  BigramModel model(std::move(*words), std::move(*entries), std::move(*hash), std::move(*offsets),
                    std::move(*successors), format::clone_metadata(container->metadata()));
  model.prepare_totals();
  base::log_debug(kLogTarget, "语言模型已映射",
                  {{"words", model.word_count()},
                   {"bigrams", model.bigram_count()},
                   {"name", container->metadata().name}});
  return model;
}

} // namespace kestrune::lm
