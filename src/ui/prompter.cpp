#include "ui/prompter.h"

#include <cwchar>
#include <memory>

#include "ui/resources/resource.h"
#include "ui/ui.h"
#include "win/win.h"

WindowPrompter::~WindowPrompter() { CloseProgress(); }

void WindowPrompter::Tell(UINT textId, UINT captionId, UINT style) {
  ShowMessage(nullptr, textId, captionId, style);
}

void WindowPrompter::TellOverWindow(const wchar_t* text, UINT style) {
  wchar_t caption[256];
  LoadResourceString(IDS_CAPTION, caption, 256);
  MessageBoxW(owner_, text, caption, style);
}

void WindowPrompter::TellOverShownWindow(const wchar_t* text, UINT style) {
  ShowOwner();
  TellOverWindow(text, style);
}

// The caution tells the user to leave the flash, so it offers the way out:
// only OK goes on; a box that cannot be shown (0) stops as well.
bool WindowPrompter::ConfirmTpmCaution() {
  auto text = LoadResourceText(IDS_TPM_CAUTION);
  auto caption = LoadResourceText(IDS_CAPTION);
  return MessageBoxW(nullptr, text.get(), caption.get(), MB_OKCANCEL | MB_ICONWARNING) == IDOK;
}

// The user decides, whatever "/reboot" had said; the window that was shown
// for the question is hidden again.
bool WindowPrompter::AskRestart(bool) {
  constexpr int kChars = 1024;
  wchar_t required[kChars], question[kChars], caption[kChars], text[2 * kChars + 8];
  LoadResourceString(IDS_REBOOT_REQUIRED, required, kChars);
  LoadResourceString(IDS_REBOOT_QUESTION, question, kChars);
  LoadResourceString(IDS_REBOOT_CAPTION, caption, kChars);
  win::FormatBounded(text, sizeof text / sizeof text[0], L"%s\r\n\r\n%s", required, question);
  ShowOwner();
  const int answer = MessageBoxW(owner_, text, caption, MB_YESNO);
  if (owner_) ShowWindow(owner_, SW_HIDE);
  return answer == IDYES;
}

void WindowPrompter::WarnOfMedia(const std::function<bool()>& mediaPresent) {
  if (mediaPresent && mediaPresent()) {
    ShowMessage(nullptr, IDS_MEDIA_WARNING, IDS_MEDIA_CAPTION, MB_OK | MB_ICONWARNING);
  }
}

bool WindowPrompter::PickExtractFolder(wchar_t* path) {
  return BrowseForExtractFolder(owner_, path);
}

void WindowPrompter::OpenProgress() {
  CloseProgress();
  progress_ = CreateProgressWindow(owner_);
  bar_ = GetProgressBar(progress_);
}

bool WindowPrompter::OnProgress(const ryxzip::ZIP_ExtractProgress& progress) {
  return OnExtractProgress(bar_, &progress);
}

void WindowPrompter::CompleteProgress() {
  HoldProgressWindow(progress_, 100, 2000);
  CloseProgress();
}

void WindowPrompter::CloseProgress() {
  if (progress_) DestroyWindow(progress_);
  progress_ = nullptr;
  bar_ = nullptr;
}

void WindowPrompter::HideOwner() {
  if (!owner_) return;
  ShowWindow(owner_, SW_MINIMIZE);
  ShowWindow(owner_, SW_HIDE);
  ownerHidden_ = true;
}

void WindowPrompter::EndWindows() {
  CloseProgress();
  if (ownerHidden_) {
    DestroyWindow(owner_);
    ownerEnded_ = true;
  }
  ownerHidden_ = false;
}

void WindowPrompter::EndOwner() {
  if (owner_ && IsWindow(owner_)) {
    DestroyWindow(owner_);
    ownerEnded_ = true;
  }
  ownerHidden_ = false;
}

void WindowPrompter::ShowOwner() {
  if (!owner_) return;
  ShowWindow(owner_, SW_SHOW);
  ShowWindow(owner_, SW_RESTORE);
}
