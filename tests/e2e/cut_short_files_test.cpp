// Installed data cut short under a running server: `cp new old` truncates `old` in place, and
// the server must go on with what it read at its start instead of dying on the first look at a
// page past the file's new end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "kestrune/dictionary/dictionary.h"
#include "tests/e2e/e2e_client.h"
#include "tests/e2e/server_process.h"
#include "tools/container_writer/container_writer.h"

namespace kestrune::e2e {
namespace cut_short_files_test {

namespace fs = std::filesystem;

constexpr std::uint64_t kSession = 45;

// The sample dictionary as a container, written with the container writer.
std::string sample_dictionary_container() {
  std::ifstream in(KESTRUNE_SAMPLE_DICT, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto parsed = dictionary::parse_dictionary_tsv(text);
  EXPECT_TRUE(parsed);
  if (!parsed) {
    return {};
  }
  tools::ContainerBuilder builder(format::ContainerKind::Dictionary,
                                  {.name = "sample", .license = "CC0"});
  builder.add_section(format::section_tag("TEXT"), parsed->text().as_str());
  builder.add_section(format::section_tag("KEYS"), parsed->keys().as_str());
  builder.add_table(format::section_tag("INDX"), parsed->index().records());
  builder.add_table(format::section_tag("SLOT"), parsed->slots().records());
  builder.add_table(format::section_tag("ORDR"), parsed->order().records());
  return builder.bytes();
}

TEST(ServerWithCutShortData, AMainDictionaryTruncatedInPlaceKeepsTheServerTyping) {
  ServerFixture fixture;
  const std::string bytes = sample_dictionary_container();
  ASSERT_FALSE(bytes.empty());
  fixture.write_data_file("dict.zk", bytes);
  const fs::path dictionary = fixture.program_folder() / "dict.zk";
  auto process = ServerProcess::start(fixture, {{"KESTRUNE_DICT", dictionary.string()}});
  ASSERT_TRUE(process);
  ASSERT_TRUE(process->wait_ready()) << fixture.log_text();

  auto stream = connect_to(fixture.socket_path());
  ASSERT_TRUE(stream);
  client::tell(*stream, client::open_session(kSession));
  EXPECT_EQ(client::type_and_commit(*stream, kSession, "nihao"), "你好");

  fs::resize_file(dictionary, 0); // what `cp` does first
  { std::ofstream(dictionary, std::ios::binary | std::ios::app) << "KESTRUNE"; }

  // Other keys than before, so that the look-ups read other pages of the dictionary.
  EXPECT_EQ(client::type_and_commit(*stream, kSession, "zhongguo"), "中国");
  EXPECT_TRUE(process->running());
  process->kill();
}

} // namespace cut_short_files_test
} // namespace kestrune::e2e
