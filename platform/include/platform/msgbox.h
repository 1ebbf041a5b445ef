// Message boxes. With a display a real box; headless the text goes to stderr and
// the answer comes from PLATFORM_DIALOG_ANSWERS (default: the first button).
#pragma once
#include <string_view>

namespace platform {

enum class MsgBoxKind { Ok, OkCancel, YesNo, RetryCancel };
enum class MsgBoxResult { Ok, Cancel, Yes, No, Retry };

// `caption` empty gives the default caption "Error".
MsgBoxResult MessageBox(std::string_view caption, std::string_view text,
                        MsgBoxKind kind = MsgBoxKind::Ok);

// A box with a check box under its text, labelled `checkText`; `checked`
// comes back as the user left it (unticked at first). Headless, an answer may
// end in "+check" (e.g. "ok+check") to tick it before the button.
MsgBoxResult MessageBoxCheck(std::string_view caption, std::string_view text, MsgBoxKind kind,
                             std::string_view checkText, bool* checked);

}  // namespace platform
