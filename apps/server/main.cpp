// kestrune_server: the input-method server.
#include "apps/server/startup/server_main.h"

int main() {
  return kestrune::server::server_main();
}
