/*
 * Gives an I/O error's message unchanged; its kind is not included.
 */
#include "apps/server/ipc/byte_stream.h"

namespace kestrune::server {

std::string to_string(const IoError& error) {
  return error.message;
}

} // namespace kestrune::server
