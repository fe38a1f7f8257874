/*
 * Runs the settings program and returns settings_main's result as exit code.
 */
#include "apps/settings/win32/settings_main_win32.h"

int main() {
  return kestrune::settings::win32::settings_main();
}
