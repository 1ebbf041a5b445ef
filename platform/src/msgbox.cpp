// Message boxes.
#include "platform/msgbox.h"

#include <cstdio>
#include <string>

#include "core.h"

namespace platform {
namespace internal {
namespace {

// Shows message boxes, either through the current backend or from scripted answers without a
// window. The public functions put "Error" in for an empty caption, then ask the harness whether
// dialogs are scripted. If so, the headless path prints the box to stderr, takes the next scripted
// answer and accepts it only if this kind of box has that button. With a wrong answer, or none, it
// returns the box's first button.
bool Offers(MsgBoxKind kind, MsgBoxResult r) {
  switch (kind) {
    case MsgBoxKind::Ok: return r == MsgBoxResult::Ok;
    case MsgBoxKind::OkCancel: return r == MsgBoxResult::Ok || r == MsgBoxResult::Cancel;
    case MsgBoxKind::YesNo: return r == MsgBoxResult::Yes || r == MsgBoxResult::No;
    case MsgBoxKind::RetryCancel: return r == MsgBoxResult::Retry || r == MsgBoxResult::Cancel;
  }
  return false;
}

MsgBoxResult FirstButton(MsgBoxKind kind) {
  switch (kind) {
    case MsgBoxKind::Ok:
    case MsgBoxKind::OkCancel: return MsgBoxResult::Ok;
    case MsgBoxKind::YesNo: return MsgBoxResult::Yes;
    case MsgBoxKind::RetryCancel: return MsgBoxResult::Retry;
  }
  return MsgBoxResult::Ok;
}

// Only ASCII letters are folded, so "OK" and "Ok" both match whatever the locale. An unknown word
// returns false and leaves r unset, so r may be read only after true.
bool ParseAnswer(const std::string& word, MsgBoxResult& r) {
  std::string w;
  for (char c : word) w += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  if (w == "ok") r = MsgBoxResult::Ok;
  else if (w == "cancel") r = MsgBoxResult::Cancel;
  else if (w == "yes") r = MsgBoxResult::Yes;
  else if (w == "no") r = MsgBoxResult::No;
  else if (w == "retry") r = MsgBoxResult::Retry;
  else return false;
  return true;
}

}  // namespace

MsgBoxResult HeadlessMessageBoxCheck(std::string_view caption, std::string_view text, MsgBoxKind kind,
                                     std::string_view checkText, bool* checked) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(),
               static_cast<int>(text.size()), text.data());
  if (!checkText.empty())
    std::fprintf(stderr, "%.*s: [ ] %.*s\n", static_cast<int>(caption.size()), caption.data(),
                 static_cast<int>(checkText.size()), checkText.data());
  std::fflush(stderr);
  // Cleared before an answer is looked for, so the fallback to the first button reports an
  // unticked box.
  if (checked) *checked = false;
  std::string answer;
  if (HarnessNextDialogAnswer(answer)) {
    // "ok+check": the button, with the box's check box ticked first.
    const std::string suffix = "+check";
    // "yes+check" has 9 characters and ends in the 6 of the suffix, so 3 remain and "yes" is
    // parsed with tick set. A bare "+check" is not split and fails as an unknown word.
    bool tick = answer.size() > suffix.size() &&
                answer.compare(answer.size() - suffix.size(), suffix.size(), suffix) == 0;
    if (tick) answer.resize(answer.size() - suffix.size());
    MsgBoxResult r;
    if (ParseAnswer(answer, r) && Offers(kind, r)) {
      // A tick counts only if the box was given a check text; without one the button still
      // applies.
      if (checked && tick && !checkText.empty()) *checked = true;
      return r;
    }
    // A wrong answer takes the first button, so that a script error never hangs a run.
    std::fprintf(stderr, "platform: PLATFORM_DIALOG_ANSWERS: \"%s\" is not a button of this box; taking the first\n",
                 answer.c_str());
  }
  return FirstButton(kind);
}

MsgBoxResult HeadlessMessageBox(std::string_view caption, std::string_view text, MsgBoxKind kind) {
  return HeadlessMessageBoxCheck(caption, text, kind, {}, nullptr);
}

}  // namespace internal

MsgBoxResult MessageBox(std::string_view caption, std::string_view text, MsgBoxKind kind) {
  if (caption.empty()) caption = "Error";
  if (internal::HarnessDialogsScripted()) return internal::HeadlessMessageBox(caption, text, kind);
  return internal::CurrentBackend().ShowMessageBox(caption, text, kind);
}

MsgBoxResult MessageBoxCheck(std::string_view caption, std::string_view text, MsgBoxKind kind,
                             std::string_view checkText, bool* checked) {
  if (caption.empty()) caption = "Error";
  // A local flag gives both paths a valid pointer even when the caller passes null.
  bool ticked = false;
  MsgBoxResult r = internal::HarnessDialogsScripted()
                       ? internal::HeadlessMessageBoxCheck(caption, text, kind, checkText, &ticked)
                       : internal::CurrentBackend().ShowMessageBoxCheck(caption, text, kind, checkText, &ticked);
  if (checked) *checked = ticked;
  return r;
}

}  // namespace platform
