// The screen kit: the program's own direct-screen routines.
//
// The program is built in layers, each including only what lies below it (tools/
// check_includes.py checks every include of src/ against this order, and that no files include
// one another in a circle). From the ground up:
//   dos_files/             the host file services (DOS names and errors over the host's files)
//   screen_kit/platform/   the machine: video memory, BIOS values, keys, the file services
//   console/               the console services and the text operations
//   screen_kit/            the kit's own files: attr, output, line_edit, key_wait, panel (the
//                          panels build on the console services)
//   formatter/             the page formatter
//   run_cycle/             the run cycle and the error box
//   main.cc, command_line  the entry point and the command line
// platform/ sits inside screen_kit/ but below the console; the kit's own files use both.
#ifndef QUIREFOLD_SCREEN_KIT_SCREEN_KIT_H_
#define QUIREFOLD_SCREEN_KIT_SCREEN_KIT_H_

#include "screen_kit/attr.h"
#include "screen_kit/key_wait.h"
#include "screen_kit/line_edit.h"
#include "screen_kit/output.h"
#include "screen_kit/panel.h"

namespace quirefold {

// Every piece of the kit's own state back to its value at program start.
void ResetScreenKit();

}  // namespace quirefold

#endif  // QUIREFOLD_SCREEN_KIT_SCREEN_KIT_H_
