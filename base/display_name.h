// displayName: a path or file name as it may be shown on the console and
// written to the log. Names come from remote systems, so a newline in one
// could forge log lines and an escape sequence could drive the sysop's
// terminal. A backslash, "x" and two lower-case hex digits stand for each
// byte of: the C0 controls (below 0x20) and 0x7F; the C1 controls, whether
// raw (0x80 to 0x9F, 0x9B being a one-byte CSI) or as UTF-8 (U+0080 to
// U+009F: U+009B is CSI too, U+0085 a line end); every byte that is not part
// of valid UTF-8 (a terminal may take such bytes as C1 controls); and the
// backslash itself, so that the escape stays unambiguous. Valid UTF-8 from
// U+00A0 up and all other ASCII stay as they are, so ordinary names print
// unchanged.
#ifndef VANDRY_BASE_DISPLAY_NAME_H_
#define VANDRY_BASE_DISPLAY_NAME_H_

#include <cstddef>
#include <string>
#include <string_view>

std::string displayName(std::string_view name);

// The length of the valid UTF-8 sequence at the start of text for one
// character from U+00A0 up, or 0 when there is none there (ASCII, a lone or
// stray byte, an overlong form, a surrogate, a value beyond U+10FFFF, or a
// C1 control). Whatever shows outside bytes keeps such sequences as they are
// and escapes the rest.
size_t printableSequenceLength(std::string_view text);

#endif  // VANDRY_BASE_DISPLAY_NAME_H_
