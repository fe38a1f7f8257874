// kestrune_fuzz_seeds <folder>: writes the starting corpus of every fuzz target into
// <folder>/<target>/: the head of each installed data file, the test fixtures, the default
// configuration, a few requests as the text-service component frames them, and containers of
// every reader's kind made by the data builders, so that the fuzzer starts from inputs the
// readers accept and mutates them from there.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "kestrune/dictionary/dictionary.h"
#include "kestrune/lm/bigram_model.h"
#include "kestrune/platform/default_config.h"
#include "tests/support/tiny_model.h"
#include "tools/container_writer/container_writer.h"
#include "tools/data/builders/dictionary_container.h"
#include "tools/data/builders/glossary_container.h"
#include "tools/data/builders/language_model_container.h"

namespace {

namespace fs = std::filesystem;
using namespace kestrune;

// The build must define KESTRUNE_SOURCE_DIR; the data files and fixtures are read from that source
// tree when the program runs.
const fs::path kSource = KESTRUNE_SOURCE_DIR;

// Binary mode keeps the bytes as they are on every platform, line ends included. A file that
// cannot be opened reads as an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The first `lines` lines of a data file: small seeds keep the fuzzer's inputs short.
std::string head(const fs::path& path, std::size_t lines) {
  const std::string text = read_file(path);
  std::size_t end = 0;
  // end is the index of the newline that closes the last line taken, and each search starts just
  // past it. For "a\nb\nc\n" and two lines it goes to 1, then 3, and the first 4 bytes are
  // returned. A text with fewer lines drives it to npos and is returned whole.
  for (std::size_t n = 0; n < lines && end != std::string::npos; ++n) {
    end = text.find('\n', end == 0 ? 0 : end + 1);
  }
  return end == std::string::npos ? text : text.substr(0, end + 1);
}

// Writes seeds under one root folder, one subfolder for each fuzz target.
class Corpus {
public:
  explicit Corpus(fs::path root) : root_(std::move(root)) {}

  // Creates the target's folder when needed and replaces a file of the same name, so running the
  // program again over an old corpus refreshes it. Two seeds of one target need different names,
  // or the later one wins.
  void add(std::string_view target, std::string_view name, std::string_view bytes) {
    const fs::path folder = root_ / target;
    fs::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary).write(bytes.data(), bytes.size());
  }

private:
  fs::path root_;
};

// Fixed metadata for the seed containers; only the name differs. entries is 1 whatever the
// container holds.
format::Metadata seed_metadata(std::string_view name) {
  return {.name = std::string(name),
          .license = "MIT",
          .version = "1",
          .entries = 1,
          .generator = "kestrune_fuzz_seeds"};
}

// A request frame: the length prefix, then the body.
std::string frame(std::string_view body) {
  // The length is written as four bytes, lowest first, whatever the byte order of the machine. The
  // 12 bytes of {"Poll":[7]} get the prefix 0C 00 00 00.
  const auto n = static_cast<std::uint32_t>(body.size());
  std::string bytes{static_cast<char>(n & 0xff), static_cast<char>(n >> 8 & 0xff),
                    static_cast<char>(n >> 16 & 0xff), static_cast<char>(n >> 24 & 0xff)};
  return bytes.append(body);
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kestrune_fuzz_seeds <folder>\n");
    return 2;
  }
  Corpus corpus(argv[1]);

  const std::string dictionary_text = head(kSource / "assets/sample/dict.tsv", 80);
  corpus.add("dictionary", "sample-head.tsv", dictionary_text);
  // The text is a seed by itself; the containers are added only if it parses and builds. The same
  // bytes serve two targets, the dictionary reader and the general container reader.
  if (auto parsed = dictionary::parse_dictionary_tsv(dictionary_text)) {
    if (auto builder = tools::data::dictionary_container(*parsed, seed_metadata("dictionary"))) {
      corpus.add("dictionary", "sample-head.zk", builder->bytes());
      corpus.add("container", "dictionary.zk", builder->bytes());
    }
  }

  // Rows of different shapes: a key equal to its word, keys that differ from it in case, spelling
  // or punctuation, and a last row with neither key nor frequency.
  corpus.add("word_list", "words.tsv",
             "# word\tkey\tfrequency\nhello\thello\t120\nColour\tcolor\t30\nit's\tits\t7\nworld\n");

  const fs::path lm = kSource / "tests/fixtures/lm/example";
  const std::string unigram = read_file(lm / "lm-unigram.tsv");
  const std::string bigram = read_file(lm / "lm-bigram.tsv");
  // Two files travel in one input with a zero byte between them. The byte is built as
  // std::string(1, '\0') because the literal "\0" would append nothing.
  corpus.add("language_model", "example.tsv", unigram + std::string(1, '\0') + bigram);
  if (auto model = lm::parse_language_model_tsv(unigram, bigram)) {
    const auto builder = tools::data::language_model_container(*model, seed_metadata("lm"));
    corpus.add("language_model", "example.zk", builder.bytes());
    corpus.add("container", "language-model.zk", builder.bytes());
  }

  corpus.add("emoji", "emoji.tsv",
             head(kSource / "assets/emoji/emoji-zh.tsv", 40) + std::string(1, '\0') +
                 head(kSource / "assets/emoji/emoji-en.tsv", 40));
  corpus.add("level_table", "levels-en.tsv", head(kSource / "assets/levels/levels-en.tsv", 40));
  corpus.add("level_table", "levels-ja.tsv", head(kSource / "assets/levels/levels-ja.tsv", 40));

  // Covers a sense with a reading after the bar, senses without one, and rows with one or two
  // senses.
  const std::string glossary_text = "# 词\t释义\n你好\tint. hello|həˈləʊ\thi\n猫\tn. cat\n"
                                    "我们\tpron. we\n学习\tv. study\tn. learning\n";
  corpus.add("glossary", "glossary.tsv", glossary_text);
  if (auto entries = tools::data::parse_glossary_text(glossary_text)) {
    if (auto builder = tools::data::glossary_container(*entries, seed_metadata("glossary"))) {
      corpus.add("glossary", "glossary.zk", builder->bytes());
      corpus.add("container", "glossary.zk", builder->bytes());
    }
  }
  {
    // A small container put together by hand, with one text section and one table of three 32-bit
    // numbers, beside those made from whole data files.
    tools::ContainerBuilder builder(format::ContainerKind::Emoji, seed_metadata("sections"));
    builder.add_section(format::section_tag("TEXT"), "你好");
    const std::uint32_t table[] = {1, 2, 3};
    builder.add_table(format::section_tag("TABL"), std::span<const std::uint32_t>(table));
    corpus.add("container", "sections.zk", builder.bytes());
  }

  const std::string config = std::string(platform::default_config_text());
  corpus.add("config", "default.toml", config);
  corpus.add("config", "hand-edited.toml",
             read_file(kSource / "tests/fixtures/platform/hand_edited.toml"));
  // The rewriting target starts from the same two files as the reading one.
  corpus.add("config_rewrite", "default.toml", config);
  corpus.add("config_rewrite", "hand-edited.toml",
             read_file(kSource / "tests/fixtures/platform/hand_edited.toml"));

  const std::vector<std::string_view> requests = {
      R"({"OpenSession":{"session":7,"app":"notepad.exe","protocol":4}})",
      R"({"Key":{"session":7,"event":{"virtual_key":65,"character":"a","modifiers":{"ctrl":false,"shift":false,"alt":false,"win":false,"caps":true}}}})",
      R"({"Key":[7,[8,null,[false,true,false,false]]]})",
      R"({"Poll":[7]})",
      R"({"Surrounding":{"session":7,"text":"\u4f60\ud83d\ude00"}})",
      R"({"Selection":{"session":7,"request":3,"text":"cat","rect":{"left":-5,"top":0,"right":10,"bottom":20}}})",
      R"({"PositionCandidates":[7,[1,2,3,4]]})",
      R"({"CloseSession":{"session":7,"extra":[1,{"x":null}]}})",
  };
  // Each request is written alone behind a zero byte, and all of them back to back in one stream
  // behind a byte 3. That first byte stands outside the frames and is not counted in their
  // lengths.
  std::string stream(1, '\x03');
  for (std::size_t i = 0; i < requests.size(); ++i) {
    stream += frame(requests[i]);
    corpus.add("pipe_frames", "request-" + std::to_string(i),
               std::string(1, '\0') + frame(requests[i]));
  }
  corpus.add("pipe_frames", "stream", stream);

  // Chat completions: the first byte picks the HTTP status (0 gives 200, 6 gives 401).
  const auto completion = [](std::string_view content) {
    std::string escaped;
    for (const char c : content) {
      // The content is JSON placed inside a JSON string, so its quotes and backslashes need a
      // backslash: {"sentence":"猫"} becomes {\"sentence\":\"猫\"}. Nothing else is escaped, so the
      // content must hold no line breaks or other control characters.
      if (c == '"' || c == '\\') {
        escaped += '\\';
      }
      escaped += c;
    }
    return std::string(1, '\0') + R"({"choices":[{"message":{"role":"assistant","content":")" +
           escaped + R"("}}]})";
  };
  corpus.add("cloud_replies", "compose",
             completion(R"({"words":[{"text":"你好","pinyin":"ni hao"}],"sentence":"你好世界"})"));
  corpus.add("cloud_replies", "question",
             completion(R"({"answers":[{"text":"北京","pinyin":"běi jīng"}]})"));
  corpus.add("cloud_replies", "translate", completion(R"({"sentence":"猫"})"));
  corpus.add("cloud_replies", "gloss",
             completion(R"({"items":[{"w":"猫","pos":"n","senses":[{"t":"cat","r":"kæt"}]}]})"));
  // An error body instead of a completion. Its message quotes the key that the cloud_replies
  // target gives its client, so the check that error texts never show the key has something to
  // find from the start.
  corpus.add("cloud_replies", "refused",
             std::string(1, '\6') +
                 R"({"error":{"message":"Incorrect API key provided: sk-fuzz-Q7xK2m"}})");

  // Each fixture keeps its own file name as the seed's name, so the order in which the directory
  // is listed does not matter.
  for (const auto& entry :
       fs::directory_iterator(kSource / "tests/fixtures/learning/hand_edited")) {
    corpus.add("learning_files", entry.path().filename().string(), read_file(entry.path()));
  }
  corpus.add("learning_files", "usage.tsv",
             "# date\tkeys\tcommits\tchars\n2026-01-30\t120\t14\t30\n2026-01-31\t5\t1\t2\n");
  corpus.add("learning_files", "user-vocab.tsv",
             "# language\tword\tseen\tcommitted\tused\tfirst\tlast\n"
             "en\thello\t3\t2\t0\t2026-01-30\t2026-01-31\n");

  // A tiny character model: its three files, and the container that holds them.
  namespace tiny = testing::tiny_model;
  // As small as is useful, to keep the weights short; the width of 4 divides evenly between the 2
  // heads.
  const neural::ModelConfig model{
      .vocab_size = 6, .n_layer = 1, .n_embd = 4, .n_head = 2, .context = 4};
  const std::string model_config = tiny::config_json(model);
  const std::string model_vocab = tiny::vocab_json(tiny::tokens_for(U"我想吃"));
  const std::string model_weights =
      tiny::safetensors_bytes(tiny::decoder_tensors(model, tiny::Fill::Random, 3));
  corpus.add("model_json", "config.json", model_config);
  // The same five values as the configuration above, by position instead of by name.
  corpus.add("model_json", "config-array.json", "[6, 1, 4, 2, 4]");
  corpus.add("model_json", "vocab.json", model_vocab);
  corpus.add("safetensors", "model.safetensors", model_weights);
  auto half_tensors = tiny::decoder_tensors(model, tiny::Fill::Random, 5, 0.5, "F16");
  // Cutting the list to three keeps the file small and makes sure that index 2 exists. Relabelling
  // that tensor puts both half-precision types in one file; each takes two bytes a value, so the
  // data still has the right length.
  half_tensors.resize(3);
  half_tensors[2].dtype = "BF16";
  corpus.add("safetensors", "half.safetensors", tiny::safetensors_bytes(half_tensors));
  {
    tools::ContainerBuilder builder(format::ContainerKind::Model, seed_metadata("model"));
    // The sections hold the same bytes as the three separate seeds above.
    builder.add_section(format::section_tag("CONF"), model_config);
    builder.add_section(format::section_tag("VOCB"), model_vocab);
    builder.add_section(format::section_tag("SAFT"), model_weights);
    corpus.add("model_container", "tiny.zkm", builder.bytes());
    corpus.add("container", "model.zkm", builder.bytes());
  }
  return 0;
}
