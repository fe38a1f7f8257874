#include "apps/settings/core/connection_test_task.h"

#include "kestrune/predict/predict_error.h"

namespace kestrune::settings {

// This build has no chat client yet: the test says so, as the cloud workers do.
std::expected<std::string, std::string> connection_test_task(const platform::PredictConfig&,
                                                             const CancelCheck&) {
  return std::unexpected(predict::to_string(predict::PredictError{
      predict::PredictErrorKind::Runtime, "the cloud client is not available in this build"}));
}

} // namespace kestrune::settings
