// The candidates a fixed list of typed inputs gets, pinned: the engine assembled as the server
// assembles it, over the sample dictionary (assets/sample/dict.tsv), the emoji tables and a
// small language model of its own (tests/fixtures/server/pinned), with a learner that learns in
// memory, driven key by key through the dispatcher. After every key the first candidates are
// compared with tests/fixtures/server/pinned/candidates.txt, so that work on how fast the
// candidates are found cannot change which are found or their order unnoticed. The scripts
// type whole sentences, initials, unfinished and continuing syllables, typos, edits with
// backspace, and commits whose learning changes later rankings; all of it once with the
// default fuzzy rules and once with every fuzzy rule on.
//
// A change of the ranking itself (or of the sample dictionary) is pinned again by running the
// test with KESTRUNE_WRITE_PINNED=1, which rewrites the file; review its diff like code.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "apps/server/assembly/assembly.h"
#include "apps/server/dispatch/dispatcher.h"
#include "apps/server/ipc/client_message.h"
#include "apps/server/ui/candidate_style.h"
#include "kestrune/base/env.h"
#include "kestrune/core/parser/fuzzy_rules.h"
#include "tests/server/support/dispatcher_fixture.h"

namespace kestrune::server {
namespace pinned_candidates_test {

namespace fs = std::filesystem;

constexpr SessionId kSession{7};
constexpr std::size_t kShown = 5; // candidates pinned after each key

// One script: letters and the apostrophe are typed; ' ' commits the first candidate, a digit
// selects that candidate, '<' is Backspace and '#' is Escape.
const std::vector<std::string_view> kScripts = {
    // Words and sentences.
    "nihao#",
    "women#",
    "zhongguorenmin#",
    "jintiantianqihenhao#",
    "womenyiqiqukanbeijingdejingse#",
    "mingtianjian#",
    "woxiangqu#",
    "chifanlema#",
    "woyaoqushangban#",
    "zheshiyigeceshi#",
    "qingwenshenmeshijian#",
    "meiyouwenti#",
    "wozaijiali#",
    "jintianxingqiji#",
    "yibaiwushi#",
    "pengyoumen#",
    "shangwushidian#",
    "duibuqi#",
    // The product's own name, one of the dictionary's own words.
    "lanzhou#",
    // Initials, unfinished and continuing syllables, apostrophes, ü as v, typos.
    "n#",
    "zhgr#",
    "wmyq#",
    "xian#",
    "xi'an#",
    "nvhai#",
    "lvxing#",
    "zhognguo#",
    "nihaio#",
    "xiexei#",
    // Edits.
    "zhongguoren<<<<renmin#",
    "nihaoma<<ma#",
    "jintian<<<<<<<mingtian#",
    // Commits, whose learning reorders what follows.
    "shi3",
    "shi3",
    "shi#",
    "wo ",
    "xiang3",
    "woxiang#",
    "jintiantianqihenhao ",
    "jintiantianqihenhao#",
    "zhgr2",
    "zhgr#",
    "women ",
    "yiqi ",
    "womenyiqi#",
};

fs::path fixtures() {
  const auto root = base::get_env("KESTRUNE_FIXTURES");
  return fs::path(root ? *root : std::string("tests/fixtures"));
}

fs::path pinned(std::string_view name) {
  return fixtures() / "server" / "pinned" / std::string(name);
}

Dispatcher pinned_dispatcher(const core::FuzzyRules& fuzzy) {
  const fs::path assets = fixtures() / ".." / ".." / "assets";
  AssemblySpec spec;
  spec.dictionary = assets / "sample" / "dict.tsv";
  spec.emoji_tables = {assets / "emoji" / "emoji-zh.tsv", assets / "emoji" / "emoji-en.tsv"};
  spec.language_model = LanguageModelTextPair{pinned("lm-unigram.tsv"), pinned("lm-bigram.tsv")};
  spec.input_log = false;
  auto engine = assemble_engine(spec);
  if (!engine) {
    ADD_FAILURE() << to_string(engine.error());
    return new_dispatcher(core::new_engine({}), CandidateStyle{});
  }
  engine->set_fuzzy_rules(fuzzy);
  Dispatcher dispatcher = new_dispatcher(std::move(*engine), CandidateStyle{});
  dispatch_client_message(dispatcher, testing::open_session(kSession, "notepad.exe"));
  return dispatcher;
}

KeyEvent script_key(char c) {
  constexpr std::uint32_t kBackspace = 8;
  constexpr std::uint32_t kEscape = 27;
  if (c == '<') {
    return KeyEvent{.virtual_key = kBackspace};
  }
  if (c == '#') {
    return KeyEvent{.virtual_key = kEscape};
  }
  return testing::char_key(static_cast<char32_t>(c));
}

// What the dispatcher shows now: the first candidates of the composition, or what a commit
// sent.
std::string describe(const Dispatcher& dispatcher, const std::optional<ServerMessage>& reply) {
  std::string line;
  if (const auto* composed = std::get_if<ComposedCandidates>(&dispatcher.composed)) {
    const auto& local = composed->pager.local();
    for (std::size_t i = 0; i < local.size() && i < kShown; ++i) {
      line += (i == 0 ? "" : " ") + local[i].text;
    }
    return line.empty() ? "(no candidates)" : line;
  }
  if (reply) {
    if (const auto* result = std::get_if<reply::KeyResult>(&reply->kind);
        result && result->commit) {
      return "commit " + *result->commit;
    }
  }
  return "(nothing composed)";
}

// Every script, key by key: one line per key, "keys so far<TAB>what is shown".
std::string run_scripts(const core::FuzzyRules& fuzzy) {
  Dispatcher dispatcher = pinned_dispatcher(fuzzy);
  std::ostringstream out;
  for (std::string_view script : kScripts) {
    std::string typed;
    for (char c : script) {
      typed += c;
      auto reply = dispatch_client_message(
          dispatcher, ClientMessage{ClientMessage::Key{kSession, script_key(c)}});
      out << typed << '\t' << describe(dispatcher, reply) << '\n';
    }
  }
  return out.str();
}

core::FuzzyRules every_fuzzy_rule() {
  return {.z_zh = true,
          .c_ch = true,
          .s_sh = true,
          .n_l = true,
          .f_h = true,
          .l_r = true,
          .an_ang = true,
          .en_eng = true,
          .in_ing = true};
}

std::string all_runs() {
  return "# default fuzzy rules\n" + run_scripts({}) + "# every fuzzy rule on\n" +
         run_scripts(every_fuzzy_rule());
}

TEST(PinnedCandidates, TheScriptsShowThePinnedCandidatesAfterEveryKey) {
  const std::string actual = all_runs();
  const fs::path file = pinned("candidates.txt");
  if (base::get_env("KESTRUNE_WRITE_PINNED")) {
    std::ofstream(file, std::ios::binary) << actual;
    GTEST_SKIP() << "rewrote " << file.string();
  }
  std::ifstream in(file, std::ios::binary);
  ASSERT_TRUE(in) << "missing " << file.string();
  const std::string expected{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Line by line, so that a failure names the first key that differs.
  std::istringstream want(expected);
  std::istringstream got(actual);
  std::string want_line;
  std::string got_line;
  for (int number = 1; std::getline(want, want_line); ++number) {
    ASSERT_TRUE(std::getline(got, got_line)) << "line " << number << " is missing: " << want_line;
    ASSERT_EQ(got_line, want_line) << "line " << number << " of " << file.string();
  }
  EXPECT_FALSE(std::getline(got, got_line)) << "an extra line: " << got_line;
}

} // namespace pinned_candidates_test
} // namespace kestrune::server
