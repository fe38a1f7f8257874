// kestrune_model_check: loads a neural model with the server's own loader and checks that it
// scores texts as the trainer computed them (a producer's check, outside the programs).
//
//   kestrune_model_check data/generated/model/kestrune-char.zkm probe.tsv
//
// Each line of the probe file is "text TAB score": the sum of the text's log-probabilities
// after the empty context, as the trainer computed it in double precision. A score that
// differs by more than 1e-3 per character fails the check (exit code 1).
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "kestrune/base/file_io.h"
#include "kestrune/base/lines.h"
#include "kestrune/base/text.h"
#include "kestrune/neural/neural_model.h"

int main(int argc, char** argv) {
  using namespace kestrune;
  if (argc != 3) {
    std::fputs("usage: kestrune_model_check MODEL PROBE.tsv\n", stderr);
    return 2;
  }
  auto model = neural::load_neural_model(argv[1]);
  if (!model) {
    std::fprintf(stderr, "kestrune_model_check: %s\n", neural::to_string(model.error()).c_str());
    return 1;
  }
  auto probe = base::read_file(argv[2]);
  if (!probe) {
    std::fprintf(stderr, "kestrune_model_check: %s\n", probe.error().message().c_str());
    return 1;
  }
  bool agree = true;
  std::size_t checked = 0;
  for (const base::Line& line : base::Lines(*probe)) {
    const std::size_t tab = line.text.find('\t');
    if (tab == std::string_view::npos) {
      continue;
    }
    const std::vector<std::string> text = {std::string(line.text.substr(0, tab))};
    const double expected = std::stod(std::string(line.text.substr(tab + 1)));
    auto scores = (*model)->score("", text);
    if (!scores) {
      std::fprintf(stderr, "kestrune_model_check: %s\n", neural::to_string(scores.error()).c_str());
      return 1;
    }
    const double tolerance = 1e-3 * static_cast<double>(base::count_code_points(text[0]));
    const bool same = std::fabs((*scores)[0] - expected) <= tolerance;
    agree = agree && same;
    ++checked;
    std::printf("%s\t%s\ttrainer %.6f\tloader %.6f\n", same ? "ok" : "DIFFERS", text[0].c_str(),
                expected, (*scores)[0]);
  }
  if (checked == 0) {
    std::fputs("kestrune_model_check: the probe file holds no texts\n", stderr);
    return 1;
  }
  return agree ? 0 : 1;
}
