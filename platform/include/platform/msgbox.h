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

}  // namespace platform
