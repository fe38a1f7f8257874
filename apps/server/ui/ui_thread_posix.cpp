#include "apps/server/ui/internal/stand_in_ui.h"
#include "apps/server/ui/ui_thread.h"

namespace kestrune::server {

void ui_thread_main(base::Receiver<UiCommand> commands, UiReportSender report,
                    UiEventCallback callback) {
  internal::stand_in_ui_thread_main(internal::stand_in_options_from_environment(),
                                    std::move(commands), std::move(report), std::move(callback));
}

} // namespace kestrune::server
