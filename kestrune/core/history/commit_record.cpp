/*
 * Builds the records of single commits, adds up their tallies and maintains the caller's list of
 * them. The functions share no state: the list is passed in, and push_commit_record is where its
 * length is bounded.
 */
#include "kestrune/core/history/commit_record.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "kestrune/base/text.h"

namespace kestrune::core {

void CommitTally::merge(CommitTally other) {
  usage.hanzi += other.usage.hanzi;
  usage.zh_words += other.usage.zh_words;
  usage.en_words += other.usage.en_words;
  usage.commits += other.usage.commits;
  seen.insert(seen.end(), std::make_move_iterator(other.seen.begin()),
              std::make_move_iterator(other.seen.end()));
  committed.insert(committed.end(), std::make_move_iterator(other.committed.begin()),
                   std::make_move_iterator(other.committed.end()));
}

CommitRecord CommitRecord::plain(std::string text, PrecedingWords preceding) {
  CommitRecord record;
  record.preceding = std::move(preceding);
  // Only the count comes from repaired text; `text` keeps its bytes unchanged, so
  // remove_commit_records_with_text compares against what was given.
  record.char_count = base::is_valid_utf8(text)
                          ? base::count_code_points(text)
                          : base::count_code_points(base::decode_utf8_lossy(text));
  record.text = std::move(text);
  return record;
}

void push_commit_record(std::vector<CommitRecord>& records, CommitRecord record) {
  if (record.char_count == 0) {
    return;
  }
  // A list already over the limit is also cut down: at 32 records one goes, at 34 three, leaving
  // 31 before the push.
  while (records.size() >= kMaxCommitRecords) {
    records.erase(records.begin());
  }
  records.push_back(std::move(record));
}

void remove_commit_records_with_text(std::vector<CommitRecord>& records, std::string_view text) {
  std::erase_if(records, [&](const CommitRecord& record) { return record.text == text; });
}

} // namespace kestrune::core
