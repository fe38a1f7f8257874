#include "kestrune/core/history/commit_record.h"

#include <algorithm>

#include "kestrune/base/text.h"

namespace kestrune::core {

CommitRecord CommitRecord::plain(std::string text, PrecedingWords preceding) {
  CommitRecord record;
  record.preceding = std::move(preceding);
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
  while (records.size() >= kMaxCommitRecords) {
    records.erase(records.begin());
  }
  records.push_back(std::move(record));
}

void remove_commit_records_with_text(std::vector<CommitRecord>& records, std::string_view text) {
  std::erase_if(records, [&](const CommitRecord& record) { return record.text == text; });
}

} // namespace kestrune::core
