// Finding a model in a folder and loading either form: the configuration and vocabulary
// rules, the errors in the order the loader checks, the precision and the load event.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kestrune/base/log.h"
#include "kestrune/base/path.h"
#include "kestrune/neural/neural_model.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tiny_model.h"
#include "tools/container_writer/container_writer.h"

namespace kestrune::neural::neural_model_tests {

namespace tiny = testing::tiny_model;

// Tests that build small models in temporary folders, load them and check what comes back. Most
// start from the same three texts, change one and write them as a folder, a container or both, so
// a refusal can be traced to that one change. The loader turns either form into a scorer or a
// NeuralError, whose display text is compared because it shows which check fired first. The parser
// tests further down call the configuration and vocabulary readers directly, without a whole model
// around them.
const ModelConfig kConfig{.vocab_size = 8, .n_layer = 1, .n_embd = 8, .n_head = 2, .context = 16};
// Five characters plus the three reserved ids make the 8 entries that kConfig.vocab_size asks for.
// Adding or removing a character here without changing that size makes every default model fail
// with the vocabulary size error.
constexpr std::u32string_view kCharacters = U"我想吃饭的";

// A model's three pieces as texts, valid until a test changes one.
struct Pieces {
  // The defaults agree with each other: the configuration and the tensors both come from kConfig,
  // and the vocabulary has its size. A test that changes one piece must know which of the others
  // then disagree, because the loader reports only the first fault it meets.
  std::string config = tiny::config_json(kConfig);
  std::string vocab = tiny::vocab_json(tiny::tokens_for(kCharacters));
  std::string safetensors =
      tiny::safetensors_bytes(tiny::decoder_tensors(kConfig, tiny::Fill::Random, 4));
};

// Packs the pieces into one container, one section for each text, and returns its path. The
// contents are not checked here, so broken pieces can be packed as they are and left for the
// loader to refuse. A failed write is recorded with EXPECT, since ASSERT cannot be used in a
// function that returns a value.
std::filesystem::path write_container(const testing::TempDir& dir, const std::string& name,
                                      const Pieces& pieces,
                                      format::ContainerKind kind = format::ContainerKind::Model) {
  tools::ContainerBuilder builder(kind, {.name = "tiny model", .license = "MIT"});
  builder.add_section(format::section_tag("CONF"), pieces.config);
  builder.add_section(format::section_tag("VOCB"), pieces.vocab);
  builder.add_section(format::section_tag("SAFT"), pieces.safetensors);
  const auto path = dir / name;
  EXPECT_TRUE(builder.write(path).has_value());
  return path;
}

// One folder layout and the answer expected for it. An empty `found` means that no model is found,
// which differs from ".", where the folder itself is the model.
struct FindCase {
  std::string name;
  std::vector<std::string> files;   // created empty
  std::vector<std::string> folders; // created empty
  std::optional<std::string> found; // relative to the folder; "." for the folder itself
};

TEST(FindModelInDir, PicksTheFirstZkmFileElseTheSafetensorsFolder) {
  // Path order compares character codes, so "B.zkm" (B is 0x42) comes before "a.zkm" (a is 0x61).
  // The files are listed out of order on purpose in "b, a, c", so creation order cannot give the
  // right answer by luck. For ".zkm" the standard path rules see a file name without an extension,
  // which is why it does not count.
  const std::vector<FindCase> cases = {
      {"empty folder", {}, {}, std::nullopt},
      {"one zkm", {"small.zkm"}, {}, "small.zkm"},
      {"first zkm in path order", {"b.zkm", "a.zkm", "c.zkm"}, {}, "a.zkm"},
      {"upper case sorts first", {"a.zkm", "B.zkm"}, {}, "B.zkm"},
      {"zkm wins over safetensors", {"model.safetensors", "z.zkm"}, {}, "z.zkm"},
      {"safetensors gives the folder", {"model.safetensors", "config.json"}, {}, "."},
      {"extension compared exactly", {"a.ZKM", "b.zkm.bak", "c.zk"}, {}, std::nullopt},
      {"a name that is only an extension has none", {".zkm"}, {}, std::nullopt},
      {"a folder named like a model is no model",
       {},
       {"dir.zkm", "model.safetensors"},
       std::nullopt},
      {"a zkm folder is skipped for a later file", {"b.zkm"}, {"a.zkm"}, "b.zkm"},
  };
  for (const FindCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each case keeps the files of one case from being found in the next.
    testing::TempDir dir;
    for (const std::string& file : c.files) {
      // Empty files are enough, because the search goes by name and file type and does not open
      // what it finds. Whether the content is a model is left to the loader.
      dir.write(file, "");
    }
    for (const std::string& folder : c.folders) {
      std::filesystem::create_directory(dir / folder);
    }
    const auto found = find_model_in_dir(dir.path());
    if (!c.found) {
      EXPECT_EQ(found, std::nullopt);
    } else if (*c.found == ".") {
      EXPECT_EQ(found, dir.path());
    } else {
      EXPECT_EQ(found, dir / *c.found);
    }
  }
}

// A path that cannot be listed gives the same empty answer as a folder without a model, not an
// error. Even a file whose own name ends in .zkm is not taken as the answer, since the argument
// has to be a folder.
TEST(FindModelInDir, MissingFolderOrAFileHoldsNoModel) {
  testing::TempDir dir;
  EXPECT_EQ(find_model_in_dir(dir / "missing"), std::nullopt);
  EXPECT_EQ(find_model_in_dir(dir.write("plain.zkm", "")), std::nullopt);
}

TEST(LoadNeuralModel, LoadsBothFormsAndLogsTheLoad) {
  // Unsets the precision variable, so that a value in the environment of the test run cannot turn
  // the F32 expected below into F16.
  testing::ScopedEnv dtype(std::string(kDtypeVariable), std::nullopt);
  testing::TempDir dir;
  const Pieces pieces;
  tiny::write_folder(dir / "folder", pieces.config, pieces.vocab, pieces.safetensors);
  const auto container = write_container(dir, "model.zkm", pieces);

  base::ScopedLogCapture logs;
  auto from_folder = load_neural_model(dir / "folder");
  ASSERT_TRUE(from_folder.has_value()) << to_string(from_folder.error());
  auto from_container = load_neural_model(container);
  ASSERT_TRUE(from_container.has_value()) << to_string(from_container.error());

  // Only the container carries metadata. The folder form therefore has none, and its load event
  // shows an empty name further down.
  EXPECT_EQ((*from_folder)->metadata(), std::nullopt);
  ASSERT_TRUE((*from_container)->metadata().has_value());
  EXPECT_EQ((*from_container)->metadata()->name, "tiny model");
  EXPECT_EQ((*from_container)->decoder().config, kConfig);
  EXPECT_EQ((*from_container)->decoder().dtype, Dtype::F32);
  EXPECT_EQ((*from_container)->vocab().size, 8u);
  // Loading alone runs no prefix through the decoder, so the cache is still unset. This differs
  // from an empty prefix, which is a cached value with no ids.
  EXPECT_EQ((*from_container)->cached_prefix_ids(), std::nullopt);

  const std::vector<std::string> texts = {"我想吃饭", "的"};
  // Both forms hold the same weight bytes, so the scores must be equal to the last bit and no
  // tolerance is given.
  EXPECT_EQ((*from_folder)->score("", texts), (*from_container)->score("", texts));

  // Two loads must give exactly two events, the folder first because it was loaded first. The
  // indexes below rely on that order.
  const auto events = logs->with_message("神经语言模型已加载");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].level, base::LogLevel::Info);
  EXPECT_EQ(events[0].target, "kestrune_neural::scorer");
  std::vector<std::string> names;
  for (const auto& field : events[0].fields) {
    names.push_back(field.name);
  }
  // ElementsAre fixes the order of the fields as well as their names, so reordering them in the
  // log call fails here.
  EXPECT_THAT(names, ::testing::ElementsAre("source", "name", "layers", "hidden", "vocab"));
  EXPECT_EQ(*events[0].field("source"), base::path_to_utf8(dir / "folder"));
  EXPECT_EQ(*events[0].field("name"), "");
  EXPECT_EQ(*events[1].field("source"), base::path_to_utf8(container));
  EXPECT_EQ(*events[1].field("name"), "tiny model");
  EXPECT_EQ(*events[1].field("layers"), "1");
  EXPECT_EQ(*events[1].field("hidden"), "8");
  EXPECT_EQ(*events[1].field("vocab"), "8");
}

// `cp new-model old-model` while the model loads: the file is cut short and written again
// under the loader, again and again. Each load ends with a scorer or with a load error in the
// Part's words, never with the process killed by SIGBUS.
TEST(LoadNeuralModel, AModelFileRewrittenInPlaceWhileItLoadsGivesALoadErrorNotACrash) {
  testing::ScopedEnv dtype(std::string(kDtypeVariable), std::nullopt);
  // All three pieces must follow this configuration, but the default vocabulary can stay, because
  // vocab_size is still 8. The wider layers give a longer weights file than kConfig would.
  const ModelConfig larger{.vocab_size = 8, .n_layer = 2, .n_embd = 64, .n_head = 2, .context = 64};
  Pieces pieces;
  pieces.config = tiny::config_json(larger);
  pieces.safetensors =
      tiny::safetensors_bytes(tiny::decoder_tensors(larger, tiny::Fill::Random, 5));
  testing::TempDir dir;
  tiny::write_folder(dir / "folder", pieces.config, pieces.vocab, pieces.safetensors);
  const auto container = write_container(dir, "model.zkm", pieces);
  // The bytes are read before the copier starts. Once it runs, the file on disk may be empty or
  // half written and could not serve as the source.
  const std::string container_bytes = testing::read_all(container);

  struct Form {
    std::string name;
    std::filesystem::path load;      // what the loader is given
    std::filesystem::path rewritten; // the file cut short and written again
    std::string bytes;
    // The opening words for faults in this form's own wrapping. The two general openings, "corrupt
    // model: " and "model error: ", are accepted for both forms, because a torn file can also pass
    // the outer checks and fail later.
    std::string error_start;
  };
  const std::vector<Form> forms = {
      {"folder", dir / "folder", dir / "folder" / "model.safetensors", pieces.safetensors,
       "model error: "},
      {"container", container, container, container_bytes, "bad .zkm container: "},
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    // Written by this thread and read by the copier, so it has to be atomic. The copier holds
    // references to it and to `form`, so the thread must be joined before this pass of the loop
    // ends.
    std::atomic<bool> stop{false};
    std::thread copier([&] {
      while (!stop) {
        // Truncating keeps the same file and cuts it to zero length, so a loader that already has
        // it open sees it shrink. Renaming a new file over it would leave the old one intact and
        // test nothing. The stream is a temporary, so it is flushed and closed on each turn.
        std::ofstream(form.rewritten, std::ios::binary | std::ios::trunc) << form.bytes;
      }
    });
    int loaded = 0;
    int refused = 0;
    for (int i = 0; i < 300; ++i) {
      auto scorer = load_neural_model(form.load);
      if (scorer) {
        ++loaded;
        continue;
      }
      ++refused;
      const std::string text = to_string(scorer.error());
      // EXPECT and not ASSERT: an early return would destroy a thread that is still joinable,
      // which ends the process through std::terminate.
      EXPECT_TRUE(text.starts_with(form.error_start) || text.starts_with("corrupt model: ") ||
                  text.starts_with("model error: "))
          << text;
    }
    stop = true;
    copier.join();
    // How many loads succeed depends on timing, so neither count is checked by itself. What
    // matters is that all 300 came back.
    EXPECT_EQ(loaded + refused, 300);
  }
}

TEST(LoadNeuralModel, AFolderWithBothFormsLoadsTheContainer) {
  testing::TempDir dir;
  Pieces broken;
  // The folder form is made unloadable, so a successful load proves that the container was chosen
  // and that config.json beside it was not parsed.
  broken.config = "not json";
  tiny::write_folder(dir.path(), broken.config, broken.vocab, broken.safetensors);
  write_container(dir, "m.zkm", Pieces{});
  auto loaded = load_neural_model(dir.path());
  ASSERT_TRUE(loaded.has_value()) << to_string(loaded.error());
  EXPECT_TRUE((*loaded)->metadata().has_value());
}

TEST(LoadNeuralModel, ThePrecisionVariableMustBeExactlyF16) {
  testing::TempDir dir;
  const auto container = write_container(dir, "m.zkm", Pieces{});
  // Only the exact text "f16" selects half precision. Another case, a leading space or a similar
  // name falls back to F32 without an error, just like an unset variable.
  const std::vector<std::pair<std::optional<std::string>, Dtype>> cases = {
      {std::nullopt, Dtype::F32}, {"f16", Dtype::F16},  {"F16", Dtype::F32},
      {" f16", Dtype::F32},       {"fp16", Dtype::F32}, {"f32", Dtype::F32},
  };
  for (const auto& [value, dtype] : cases) {
    SCOPED_TRACE(value.value_or("(unset)"));
    // The same container is loaded again under each value. The expected precision changes from
    // pass to pass, so the loader has to read the variable at each load and not once for the
    // process.
    testing::ScopedEnv variable(std::string(kDtypeVariable), value);
    auto loaded = load_neural_model(container);
    ASSERT_TRUE(loaded.has_value()) << to_string(loaded.error());
    EXPECT_EQ((*loaded)->decoder().dtype, dtype);
    // Checks a weight too, since the decoder's own field could say F16 while the tensors were
    // still held as F32.
    EXPECT_EQ((*loaded)->decoder().tok_emb.dtype, dtype);
  }
}

TEST(LoadNeuralModel, FailsWhereTheModelLiesWithItsOwnError) {
  testing::TempDir dir;
  std::filesystem::create_directory(dir / "empty");
  std::filesystem::create_directory(dir / "odd");
  // The "odd" folder holds two near misses, an upper-case extension and a folder with the right
  // one. Both must lead to the same NoModel error as the empty folder.
  dir.write("odd/model.ZKM", "");
  std::filesystem::create_directory(dir / "odd" / "sub.zkm");

  for (const char* folder : {"empty", "odd"}) {
    auto none = load_neural_model(dir / folder);
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().kind, NeuralError::Kind::NoModel);
    EXPECT_EQ(to_string(none.error()), "no model in " + base::path_to_utf8(dir / folder) +
                                           ": neither a .zkm file nor model.safetensors");
  }

  // A path that is not a folder is opened as a container, so a missing one is a Format error
  // around an io error and not NoModel.
  auto missing = load_neural_model(dir / "missing.zkm");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, NeuralError::Kind::Format);
  EXPECT_THAT(to_string(missing.error()), ::testing::StartsWith("bad .zkm container: io error: "));

  // The three sections are complete and valid here. Only the kind differs, so the kind alone must
  // be enough to refuse the file.
  auto dictionary = load_neural_model(
      write_container(dir, "dict.zkm", Pieces{}, format::ContainerKind::Dictionary));
  ASSERT_FALSE(dictionary.has_value());
  EXPECT_EQ(to_string(dictionary.error()),
            "bad .zkm container: wrong data kind: expected Model, found 1");
}

TEST(LoadNeuralModel, AContainerWithoutASectionIsAFormatError) {
  testing::TempDir dir;
  const Pieces pieces;
  for (const char* omitted : {"CONF", "VOCB", "SAFT"}) {
    SCOPED_TRACE(omitted);
    tools::ContainerBuilder builder(format::ContainerKind::Model, {.name = "partial"});
    for (const auto& [tag, bytes] :
         {std::pair{"CONF", &pieces.config}, std::pair{"VOCB", &pieces.vocab},
          std::pair{"SAFT", &pieces.safetensors}}) {
      // The string_view makes this a comparison of characters. Comparing the two `const char*`
      // directly would compare addresses, and equal literals need not share one.
      if (std::string_view(tag) != omitted) {
        builder.add_section(format::section_tag(tag), *bytes);
      }
    }
    ASSERT_TRUE(builder.write(dir / "partial.zkm").has_value());
    auto loaded = load_neural_model(dir / "partial.zkm");
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(to_string(loaded.error()),
              "bad .zkm container: missing section " + std::string(omitted));
  }
  Pieces latin1;
  // The byte 0xE9 opens a three-byte sequence in UTF-8, but a quote follows it, so the section is
  // not valid text. That is reported as a malformed section before any JSON is parsed.
  latin1.vocab = "{\"tokens\": [\"\xe9\"]}";
  auto not_text = load_neural_model(write_container(dir, "latin1.zkm", latin1));
  ASSERT_FALSE(not_text.has_value());
  EXPECT_EQ(to_string(not_text.error()),
            "bad .zkm container: malformed section VOCB: text is not valid UTF-8");
}

TEST(ParseModelConfig, AcceptsTheFiveSizesStrictly) {
  const ModelConfig expected{
      .vocab_size = 8, .n_layer = 1, .n_embd = 8, .n_head = 2, .context = 16};
  struct Case {
    const char* text;
    const char* error; // empty: parses to `expected`
  };
  // Keys may come in any order, and unknown ones are ignored, but a repeated or missing key is
  // refused. The array form takes the sizes in the order vocab_size, n_layer, n_embd, n_head,
  // context. Numbers must be written as integers: 1.0 is refused although its value is whole, and
  // 18446744073709551616 is 2^64, one more than 64 bits hold.
  const std::vector<Case> cases = {
      {R"({"vocab_size": 8, "n_layer": 1, "n_embd": 8, "n_head": 2, "context": 16})", ""},
      {R"( {"context": 16, "n_head": 2, "n_embd": 8, "n_layer": 1, "vocab_size": 8,
           "dropout": 0.1, "name": {"a": [1]}} )"
       "\r\n\t",
       ""},
      {"[8, 1, 8, 2, 16]", ""},
      {R"({"vocab_size": 8, "n_layer": 1, "n_embd": 8, "n_head": 2})", "missing key \"context\""},
      {R"({"vocab_size": 8, "n_layer": 1, "n_embd": 8, "n_head": 2, "context": 16} {})",
       "parse error"},
      {R"({"vocab_size": 8, "n_layer": 1, "n_embd": 8, "n_head": 2, "context": 16, "n_head": 2})",
       "duplicate key \"n_head\""},
      {R"({"vocab_size": -8, "n_layer": 1, "n_embd": 8, "n_head": 2, "context": 16})",
       "\"vocab_size\" is not a non-negative integer"},
      {R"({"vocab_size": 8, "n_layer": 1.0, "n_embd": 8, "n_head": 2, "context": 16})",
       "\"n_layer\" is not a non-negative integer"},
      {R"({"vocab_size": 8, "n_layer": 1, "n_embd": "8", "n_head": 2, "context": 16})",
       "\"n_embd\" is not a non-negative integer"},
      {R"({"vocab_size": 8, "n_layer": 1, "n_embd": 8, "n_head": 2, "context": 18446744073709551616})",
       "\"context\" is not a non-negative integer"},
      {"[8, 1, 8, 2]", "expected an array of 5 sizes"},
      {"16", "expected an object"},
      {"", "parse error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto config = parse_model_config(c.text);
    if (*c.error == '\0') {
      ASSERT_TRUE(config.has_value()) << config.error();
      EXPECT_EQ(*config, expected);
    } else {
      ASSERT_FALSE(config.has_value());
      EXPECT_THAT(config.error(), ::testing::HasSubstr(c.error));
    }
  }
  // The largest 64-bit value and plain zeros parse without complaint. The parser checks only the
  // form; whether the sizes make a usable model is decided later, in the load.
  EXPECT_EQ(parse_model_config(R"({"vocab_size": 18446744073709551615, "n_layer": 0,
      "n_embd": 0, "n_head": 0, "context": 0})")
                ->vocab_size,
            18446744073709551615u);
}

TEST(ParseVocabJson, MapsSingleCharactersFromIdThreeOn) {
  // Ids 0 to 2 are reserved, so their tokens may be anything, and "ab" does no harm there. From id
  // 3 on come 的 = 3, x = 4 and 的 = 5. The later duplicate wins, which leaves two map entries for a
  // size of 6. The text 的x的y then encodes to 5, 4, 5 and 1, the unknown id for y.
  auto vocab = parse_vocab_json(R"({"tokens": ["", "ab", "三个字", "的", "x", "的"], "v": 2})",
                                "vocab.json");
  ASSERT_TRUE(vocab.has_value()) << to_string(vocab.error());
  EXPECT_EQ(vocab->size, 6u);
  EXPECT_EQ(vocab->map.size(), 2u);
  EXPECT_EQ(encode_text("的x的y", *vocab), (std::vector<std::uint32_t>{5, 4, 5, 1}));

  // The tokens may also be the only element of an outer array. The emoji takes four bytes but is
  // one code point, so it counts as a single character.
  auto nested = parse_vocab_json(R"([["a", "b", "c", "😀"]])", "v");
  ASSERT_TRUE(nested.has_value());
  EXPECT_EQ(encode_text("😀", *nested), std::vector<std::uint32_t>{3});

  auto reserved_only = parse_vocab_json(R"({"tokens": ["<pad>", "<unk>", "<s>"]})", "v");
  ASSERT_TRUE(reserved_only.has_value());
  // The text "<pad>" is not recognised as a token. Its five characters and 的 are looked up one by
  // one, and none is mapped, so the result is six unknown ids.
  EXPECT_EQ(encode_text("<pad>的", *reserved_only), std::vector<std::uint32_t>(6, 1));
}

TEST(ParseVocabJson, RefusesWhatIsNotAVocabulary) {
  struct Case {
    const char* text;
    NeuralError::Kind kind;
    const char* error;
  };
  const std::vector<Case> cases = {
      {R"({"tokens": ["", "", "", "ab"]})", NeuralError::Kind::Corrupt,
       "corrupt model: vocab token is not a single character"},
      {R"({"tokens": ["", "", "", "的", ""]})", NeuralError::Kind::Corrupt,
       "corrupt model: vocab token is not a single character"},
      {R"({"tokens": ["", "", "", "e\u0301"]})", NeuralError::Kind::Corrupt,
       "corrupt model: vocab token is not a single character"},
      {R"({"words": []})", NeuralError::Kind::Json, "bad json in v.json: missing key \"tokens\""},
      {R"({"tokens": [], "tokens": []})", NeuralError::Kind::Json,
       "bad json in v.json: duplicate key \"tokens\""},
      {R"({"tokens": ["a", 2]})", NeuralError::Kind::Json,
       "bad json in v.json: a token is not a string"},
      {R"({"tokens": []} [])", NeuralError::Kind::Json, "bad json in v.json: [json.exception"},
      {R"([["a"], ["b"]])", NeuralError::Kind::Json,
       "bad json in v.json: expected an array of 1 element, found 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto vocab = parse_vocab_json(c.text, "v.json");
    ASSERT_FALSE(vocab.has_value());
    EXPECT_EQ(vocab.error().kind, c.kind);
    // Only the start is compared, because after "[json.exception" comes the JSON library's own
    // wording.
    EXPECT_THAT(to_string(vocab.error()), ::testing::StartsWith(c.error));
  }
}

TEST(ReadVocabFile, AFileThatIsNotUtf8TextIsAnIoError) {
  testing::TempDir dir;
  auto missing = read_vocab_file(dir / "none.json");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, NeuralError::Kind::Io);
  EXPECT_THAT(to_string(missing.error()),
              ::testing::StartsWith("io error reading " + base::path_to_utf8(dir / "none.json")));
  // The same bytes inside a container are a Format error. Here the file is the source, so text
  // that cannot be decoded counts as a failure to read it.
  auto latin1 = read_vocab_file(dir.write("latin1.json", "{\"tokens\": [\"\xe9\"]}"));
  ASSERT_FALSE(latin1.has_value());
  EXPECT_EQ(latin1.error().kind, NeuralError::Kind::Io);
}

// One change to valid pieces and the fault it must lead to. The lambdas in the table capture
// nothing, which is what lets them convert to the plain function pointer.
struct LoadCase {
  std::string name;
  void (*change)(Pieces&);
  std::string error; // the display text; "{config}" stands for the file that holds the config
};

// A configuration with a vocabulary of its size, so that only the configuration is at fault.
void set_config(Pieces& pieces, const ModelConfig& config) {
  pieces.config = tiny::config_json(config);
  std::vector<std::string> tokens = tiny::tokens_for(U"abcdefghijklmnopqrstuvwxyz");
  // The 26 letters and the reserved ids give 29 tokens, which are cut to the size asked for; a
  // size of 2 even drops a reserved one. A size above 29 would pad with empty tokens, and those
  // are refused from id 3 on. The weights stay those of kConfig.
  tokens.resize(config.vocab_size);
  pieces.vocab = tiny::vocab_json(tokens);
}

TEST(LoadNeuralModel, ReportsTheFirstFaultInTheLoadersOrder) {
  // Several cases break two pieces at once, and the message expected belongs to the one checked
  // earlier. Together they fix the order: configuration, vocabulary text, weights header,
  // vocabulary size against the configuration, then the sizes themselves, and last the single
  // tensors.
  const std::vector<LoadCase> cases = {
      {"config not JSON", [](Pieces& p) { p.config = "{"; }, "bad json in {config}: "},
      {"config without context",
       [](Pieces& p) {
         p.config = R"({"vocab_size": 8, "n_layer": 1, "n_embd": 8, "n_head": 2})";
         p.vocab = "broken";
       },
       "bad json in {config}: missing key \"context\""},
      {"vocab before weights",
       [](Pieces& p) {
         p.vocab = R"({"tokens": ["", "", "", "ab", "", "", "", ""]})";
         p.safetensors = "broken";
       },
       "corrupt model: vocab token is not a single character"},
      {"weights header before vocabulary size",
       [](Pieces& p) {
         p.vocab = tiny::vocab_json(tiny::tokens_for(U"我"));
         p.safetensors = "short";
       },
       "model error: safetensors header too small"},
      {"vocabulary size before any weight",
       [](Pieces& p) {
         p.vocab = tiny::vocab_json(tiny::tokens_for(U"我"));
         // An empty tensor list still has a valid header, so the load gets past the header check.
         // It must then stop at 4 tokens against a vocab_size of 8, before it misses any tensor.
         p.safetensors = tiny::safetensors_bytes({});
       },
       "corrupt model: vocab size differs from config"},
      {"no head",
       [](Pieces& p) {
         set_config(p, {.vocab_size = 8, .n_layer = 1, .n_embd = 8, .n_head = 0, .context = 16});
       },
       "corrupt model: n_head must be at least 1 and divide n_embd"},
      {"heads that do not divide the width",
       [](Pieces& p) {
         set_config(p, {.vocab_size = 8, .n_layer = 1, .n_embd = 8, .n_head = 3, .context = 16});
       },
       "corrupt model: n_head must be at least 1 and divide n_embd"},
      {"no width",
       [](Pieces& p) {
         // One head divides a width of 0, so the head rule lets this through and the width rule
         // has to catch it.
         set_config(p, {.vocab_size = 8, .n_layer = 1, .n_embd = 0, .n_head = 1, .context = 16});
       },
       "corrupt model: n_embd must be at least 1"},
      {"no position",
       [](Pieces& p) {
         set_config(p, {.vocab_size = 8, .n_layer = 1, .n_embd = 8, .n_head = 2, .context = 0});
       },
       "corrupt model: context must be at least 1"},
      {"fewer ids than the reserved ones",
       [](Pieces& p) {
         set_config(p, {.vocab_size = 2, .n_layer = 1, .n_embd = 8, .n_head = 2, .context = 16});
       },
       "corrupt model: vocab_size must be at least 3 (the reserved ids)"},
      {"sizes that overflow",
       [](Pieces& p) {
         // The width is 2^32, so width times width is 2^64 and no longer fits in 64 bits. The text
         // is written by hand and the vocabulary left alone, so that its 8 tokens still match.
         p.config = R"({"vocab_size": 8, "n_layer": 1, "n_embd": 4294967296, "n_head": 1,
                        "context": 16})";
       },
       "corrupt model: model sizes overflow"},
      {"a weight of another shape",
       [](Pieces& p) {
         auto tensors = tiny::decoder_tensors(kConfig, tiny::Fill::Random, 4);
         // Both shapes have 128 values, so the byte count stays right and only the comparison of
         // the dimensions can find the fault.
         tiny::find_tensor(tensors, "pos_emb.weight")->shape = {8, 16};
         p.safetensors = tiny::safetensors_bytes(tensors);
       },
       "model error: shape mismatch for pos_emb.weight: expected [16, 8], found [8, 16]"},
      {"a missing weight",
       [](Pieces& p) {
         auto tensors = tiny::decoder_tensors(kConfig, tiny::Fill::Random, 4);
         tiny::find_tensor(tensors, "blocks.0.attn.proj.bias")->name = "other";
         p.safetensors = tiny::safetensors_bytes(tensors);
       },
       "model error: cannot find tensor blocks.0.attn.proj.bias"},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    Pieces pieces;
    c.change(pieces);
    tiny::write_folder(dir.path(), pieces.config, pieces.vocab, pieces.safetensors);
    const auto expected_for = [&](const std::filesystem::path& config_file) {
      std::string expected = c.error;
      if (const auto at = expected.find("{config}"); at != std::string::npos) {
        // The 8 is the length of "{config}". The folder form names config.json here and the
        // container form names the container, so one table serves both.
        expected.replace(at, 8, base::path_to_utf8(config_file));
      }
      return expected;
    };
    auto from_folder = load_neural_model(dir.path());
    ASSERT_FALSE(from_folder.has_value());
    EXPECT_THAT(to_string(from_folder.error()),
                ::testing::StartsWith(expected_for(dir / "config.json")));

    // The container form says the same, naming the container where a file is named.
    const auto container = write_container(dir, "m.zkm", pieces);
    auto from_container = load_neural_model(container);
    ASSERT_FALSE(from_container.has_value());
    const std::string in_container = expected_for(container);
    EXPECT_THAT(to_string(from_container.error()), ::testing::StartsWith(in_container));
  }
}

// A header that names many layers over the bytes of one, as a hostile file may: 4 800 tensors
// over one range once asked for 5 GB of a 4.6 MB file. It is refused before any weight is read.
TEST(LoadNeuralModel, LayersSharingTheBytesOfOneAreRefused) {
  constexpr std::uint64_t kLayers = 400;
  const auto tensors = tiny::decoder_tensors(kConfig, tiny::Fill::Random, 4);
  std::string data;
  std::string header = "{";
  // Adds one header entry whose data runs from `begin` to the present end of `data`. The values
  // must therefore be appended before the call. A header longer than its opening brace already has
  // an entry, which decides whether a comma is needed.
  const auto entry = [&](const std::string& name, const tiny::NamedTensor& tensor,
                         std::size_t begin) {
    header += (header.size() > 1 ? ",\"" : "\"") + name +
              "\":{\"dtype\":\"F32\",\"shape\":" + tiny::shape_json(tensor.shape) +
              ",\"data_offsets\":[" + std::to_string(begin) + "," + std::to_string(data.size()) +
              "]}";
  };
  for (const tiny::NamedTensor& tensor : tensors) {
    const std::size_t begin = data.size();
    for (const double value : tensor.values) {
      tiny::append_value(data, "F32", value);
    }
    entry(tensor.name, tensor, begin);
    if (tensor.name.starts_with("blocks.0.")) {
      for (std::uint64_t layer = 1; layer < kLayers; ++layer) {
        // "blocks.0" has 8 characters, so "blocks.0.ln1.weight" leaves ".ln1.weight" and becomes
        // "blocks.1.ln1.weight". The same `begin` is passed again and no data is added, so all 400
        // layers point to one range.
        entry("blocks." + std::to_string(layer) + tensor.name.substr(8), tensor, begin);
      }
    }
  }
  header += "}";
  std::string safetensors(8, '\0');
  const std::uint64_t length = header.size();
  // A safetensors file opens with the header length in 8 bytes, then the header, then the data.
  // The offsets in the header count from the start of the data.
  std::memcpy(safetensors.data(), &length, sizeof length);
  safetensors += header + data;

  testing::TempDir dir;
  Pieces pieces;
  // The configuration really asks for 400 layers, so the count agrees with the header and the
  // overlap is the only fault left to report.
  set_config(pieces,
             {.vocab_size = 8, .n_layer = kLayers, .n_embd = 8, .n_head = 2, .context = 16});
  pieces.safetensors = safetensors;
  tiny::write_folder(dir.path(), pieces.config, pieces.vocab, pieces.safetensors);
  auto loaded = load_neural_model(dir.path());
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(to_string(loaded.error()),
            "model error: the data of tensors blocks.0.ln1.weight and blocks.1.ln1.weight overlap");
}

TEST(LoadNeuralModel, AVocabularyOfOnlyTheReservedIdsLoads) {
  const ModelConfig config{.vocab_size = 3, .n_layer = 1, .n_embd = 4, .n_head = 1, .context = 4};
  auto scorer = tiny::try_make_scorer(config, {"a", "b", "c"},
                                      tiny::decoder_tensors(config, tiny::Fill::Random, 2));
  ASSERT_TRUE(scorer.has_value()) << to_string(scorer.error());
  // The tokens a, b and c sit on the reserved ids and are not entered in the map, so each encodes
  // to the unknown id 1. Such a model can still score text, as the next lines show.
  EXPECT_EQ(encode_text("abc", (*scorer)->vocab()), std::vector<std::uint32_t>(3, 1));
  auto scores = (*scorer)->score("", std::vector<std::string>{"的"});
  ASSERT_TRUE(scores.has_value());
  EXPECT_LT((*scores)[0], 0.0);
}

TEST(NeuralErrorText, ShowsEachVariantAsItsTable) {
  const std::filesystem::path path = base::path_from_utf8("m/config.json");
  // The expected path goes through the same conversion as the message, so the test does not depend
  // on the platform's separator.
  const std::string shown = base::path_to_utf8(path);
  EXPECT_EQ(to_string(NeuralError::io(path, "denied")), "io error reading " + shown + ": denied");
  EXPECT_EQ(to_string(NeuralError::json(path, "eof")), "bad json in " + shown + ": eof");
  EXPECT_EQ(to_string(NeuralError::format(format::ContainerError::bad_magic())),
            "bad .zkm container: not a .zk file (bad magic)");
  EXPECT_EQ(to_string(NeuralError::model("boom")), "model error: boom");
  EXPECT_EQ(to_string(NeuralError::corrupt(kVocabSizeDiffers)),
            "corrupt model: vocab size differs from config");
}

} // namespace kestrune::neural::neural_model_tests
