// What a run asks and tells the person in front of the machine, and the
// windows it shows meanwhile, behind one interface. A run with windows
// shows them (WindowPrompter); a silent run shows nothing and answers every
// question as its rules say (SilentPrompter). The run itself never decides
// whether to show something: it asks its prompter.
#pragma once

#include <windows.h>

#include <functional>

namespace ryxzip {
struct ZIP_ExtractProgress;
}  // namespace ryxzip

class Prompter {
 public:
  virtual ~Prompter() = default;

  // A string-table text under a string-table caption, owned by no window:
  // the package's refusal, a log that cannot be opened, the machine checks.
  virtual void Tell(UINT textId, UINT captionId, UINT style) = 0;
  // A composed text under the package's caption, over the run's window as
  // it stands (the disk space).
  virtual void TellOverWindow(const wchar_t* text, UINT style) = 0;
  // A composed text under the package's caption, over the run's window
  // shown again first (it is hidden while the setup utility would run).
  virtual void TellOverShownWindow(const wchar_t* text, UINT style) = 0;

  // The TPM caution, OK or Cancel: true only for OK.
  virtual bool ConfirmTpmCaution() = 0;
  // The restart question after an install that asks for one: true for yes.
  // `unasked` is the answer of a run that asks nothing ("/reboot").
  virtual bool AskRestart(bool unasked) = 0;
  // The media warning before a restart, when `mediaPresent` finds a medium
  // in a drive; a run that shows nothing does not even look.
  virtual void WarnOfMedia(const std::function<bool()>& mediaPresent) = 0;
  // The folder an extraction from the window goes to (260 characters);
  // false when none was chosen.
  virtual bool PickExtractFolder(wchar_t* path) = 0;

  // The extraction's progress window over the run's window.
  virtual void OpenProgress() = 0;
  // The extraction's callback for each entry; never stops the extraction.
  virtual bool OnProgress(const ryxzip::ZIP_ExtractProgress& progress) = 0;
  // The bar full, shown for a moment so that it paints, then the window goes.
  virtual void CompleteProgress() = 0;
  // The progress window goes at once.
  virtual void CloseProgress() = 0;

  // While the setup utility runs the run's window steps aside: minimized and
  // hidden (the run's notification icon stands in for it).
  virtual void HideOwner() = 0;
  // The progress window and a hidden run's window go; destroying the window
  // ends the main window's dialog. A process left with a hidden window would
  // never end.
  virtual void EndWindows() = 0;
  // The run's window goes, shown or not: the run cannot go on.
  virtual void EndOwner() = 0;
  // True once EndWindows or EndOwner destroyed the run's window.
  virtual bool OwnerEnded() const = 0;
};

// The windows and message boxes themselves, over `owner` (the main window,
// or none for a run without it).
class WindowPrompter : public Prompter {
 public:
  explicit WindowPrompter(HWND owner) : owner_(owner) {}
  ~WindowPrompter() override;
  WindowPrompter(const WindowPrompter&) = delete;
  WindowPrompter& operator=(const WindowPrompter&) = delete;

  void Tell(UINT textId, UINT captionId, UINT style) override;
  void TellOverWindow(const wchar_t* text, UINT style) override;
  void TellOverShownWindow(const wchar_t* text, UINT style) override;
  bool ConfirmTpmCaution() override;
  bool AskRestart(bool unasked) override;
  void WarnOfMedia(const std::function<bool()>& mediaPresent) override;
  bool PickExtractFolder(wchar_t* path) override;
  void OpenProgress() override;
  bool OnProgress(const ryxzip::ZIP_ExtractProgress& progress) override;
  void CompleteProgress() override;
  void CloseProgress() override;
  void HideOwner() override;
  void EndWindows() override;
  void EndOwner() override;
  bool OwnerEnded() const override { return ownerEnded_; }

 private:
  void ShowOwner();

  HWND owner_;
  HWND progress_ = nullptr;
  HWND bar_ = nullptr;
  bool ownerHidden_ = false;
  bool ownerEnded_ = false;
};

// A run that shows nothing and waits for no one: a caution stops, the
// restart answer is the command line's, no folder is picked.
class SilentPrompter : public Prompter {
 public:
  void Tell(UINT, UINT, UINT) override {}
  void TellOverWindow(const wchar_t*, UINT) override {}
  void TellOverShownWindow(const wchar_t*, UINT) override {}
  bool ConfirmTpmCaution() override { return false; }
  bool AskRestart(bool unasked) override { return unasked; }
  void WarnOfMedia(const std::function<bool()>&) override {}
  bool PickExtractFolder(wchar_t*) override { return false; }
  void OpenProgress() override {}
  bool OnProgress(const ryxzip::ZIP_ExtractProgress&) override { return true; }
  void CompleteProgress() override {}
  void CloseProgress() override {}
  void HideOwner() override {}
  void EndWindows() override {}
  void EndOwner() override {}
  bool OwnerEnded() const override { return false; }
};
