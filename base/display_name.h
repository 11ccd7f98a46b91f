// displayName: a path or file name as it may be shown on the console and
// written to the log. Names come from remote systems, so a newline in one
// could forge log lines and an escape sequence could drive the sysop's
// terminal: every byte below 0x20, the byte 0x7F and the backslash (so that
// the escape itself stays unambiguous) become a backslash, "x" and two
// lower-case hex digits. All other bytes stay as they are, so ordinary names
// print unchanged.
#ifndef VANDRY_BASE_DISPLAY_NAME_H_
#define VANDRY_BASE_DISPLAY_NAME_H_

#include <string>
#include <string_view>

std::string displayName(std::string_view name);

#endif  // VANDRY_BASE_DISPLAY_NAME_H_
