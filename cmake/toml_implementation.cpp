// The one translation unit that holds toml++'s implementation; every other file includes
// <toml++/toml.h> with TOML_HEADER_ONLY=0 (the kestrune_tomlplusplus target sets it).
#define TOML_IMPLEMENTATION
#include <toml++/toml.h>
