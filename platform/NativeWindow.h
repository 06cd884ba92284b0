#pragma once
// Win32 windows and their standard controls behind small classes, so that the
// Windows skin of the two windows reads like the Qt one and includes no system
// header. Windows only (NativeWindowWindows.cpp); nothing on Linux uses it.
//
// Sizes and positions are the designed pixels at 96 dots per inch; on a screen
// of another resolution they are scaled by its dots per inch (the program is
// marked DPI-aware, so Windows does not stretch its bitmaps instead).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvant::platform::win32 {

struct TRect {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    friend bool operator==(const TRect&, const TRect&) = default;
};

struct TSize {
    int Width = 0;
    int Height = 0;
    friend bool operator==(const TSize&, const TSize&) = default;
};

// A font by its character height in pixels (the cell height without internal
// leading), as the windows were designed.
struct TFontSpec {
    std::u16string Face;
    int PixelHeight = 0;
    bool Bold = false;
    friend bool operator==(const TFontSpec&, const TFontSpec&) = default;
};

class TFont {
public:
    explicit TFont(TFontSpec spec);
    ~TFont();
    TFont(const TFont&) = delete;
    TFont& operator=(const TFont&) = delete;
    void* Handle() const { return FHandle; }

private:
    void* FHandle;
};

class TWindow;

class TControl {
public:
    virtual ~TControl();
    TControl(const TControl&) = delete;
    TControl& operator=(const TControl&) = delete;

    void* Handle() const { return FHandle; }
    void SetText(std::u16string_view text);
    std::u16string Text() const;
    void SetEnabled(bool enabled);
    bool Enabled() const;
    void SetVisible(bool visible);
    bool Visible() const;
    // Position and size in the owning window's client area.
    TRect Geometry() const;
    // The font the control draws with, read back from the control.
    TFontSpec Font() const;
    bool TakesTabStop() const;
    void Focus();
    bool Focused() const;
    // Painted now: the work that changes it may hold the GUI thread.
    void Repaint();
    // A tip shown when the mouse rests on the control.
    void SetTip(std::u16string_view text);
    std::u16string Tip() const { return FTip; }

    // A notification (WM_COMMAND code) from the control.
    virtual void Notify(int /*code*/) {}

protected:
    TControl(TWindow& owner, const wchar_t* windowClass, std::uint32_t style, const TRect& designed,
             const TFont& font);
    TWindow& FOwner;
    void* FHandle = nullptr;

private:
    std::u16string FTip;
};

class TLabel final : public TControl {
public:
    // `ellipsis`: a text wider than the label ends in "..." instead of being cut.
    TLabel(TWindow& owner, const TRect& designed, const TFont& font, std::u16string_view text,
           bool ellipsis = false);
};

class TEdit final : public TControl {
public:
    TEdit(TWindow& owner, const TRect& designed, const TFont& font);
    // Shows the start of a text longer than the field (the drive, not the tail, of a path).
    void ShowStart();
};

class TButton final : public TControl {
public:
    TButton(TWindow& owner, const TRect& designed, const TFont& font, std::u16string_view caption);
    std::function<void()> OnClick;
    // What a mouse click does: the owner gets the button's notification.
    void Click();
    void Notify(int code) override;
};

// A drop-down list with an edit field. Typing into the field leaves no entry
// selected, so the selected-entry reading and the edit-field reading part ways.
class TEditableList final : public TControl {
public:
    TEditableList(TWindow& owner, const TRect& designed, const TFont& font);
    void Clear();
    void Add(std::u16string_view item);
    int Count() const;
    std::u16string Item(int index) const;
    int SelectedIndex() const; // -1 when none
    void Select(int index);    // the edit field then shows the entry's text
    std::u16string EditText() const { return Text(); }
    void SetEditText(std::u16string_view text);
    void* EditField() const; // the edit control inside the list
    // The field lost the focus (the user left it).
    std::function<void()> OnLeave;
    void Notify(int code) override;
};

class TProgressBar final : public TControl {
public:
    TProgressBar(TWindow& owner, const TRect& designed, const TFont& font);
    void SetRange(int maximum); // 0..maximum, position 0
    void SetPosition(int position);
    int Maximum() const;
    int Position() const;
};

enum class TFrameKind {
    fkSizeable,              // caption, system menu, minimise and maximise buttons
    fkFixedDialogNoButtons,  // caption only: the frame offers no way to close it
};

enum class TBackground {
    bgButtonFace,
    bgButtonHighlight,
};

class TWindow {
public:
    // `owner`: an owned window stays above its owner and is destroyed with it.
    TWindow(std::u16string_view caption, TFrameKind frame, TSize designedClient, TBackground background,
            const TFont& font, TWindow* owner = nullptr);
    virtual ~TWindow();
    TWindow(const TWindow&) = delete;
    TWindow& operator=(const TWindow&) = delete;

    void* Handle() const { return FHandle; }
    bool Exists() const; // not yet destroyed (by its owner's end, say)
    std::u16string Caption() const;
    TFrameKind Frame() const { return FFrame; }
    const TFont& WindowFont() const { return FFont; }
    void Show();
    void Hide();
    bool Visible() const;
    // The outer frame on the screen.
    TRect FrameRect() const;
    TSize ClientSize() const;
    void MoveFrameTo(int left, int top);
    void Repaint();
    // Asks the window to close as its frame or Alt+F4 would.
    void RequestClose();
    // Closing this window ends the message loop.
    void EndsMessageLoop() { FEndsLoop = true; }

    // Just before the window is shown.
    std::function<void()> OnShow;
    // A close asked from the frame or Alt+F4: true lets it close.
    std::function<bool()> OnCloseRequest;

    // For the controls and the window procedure.
    void Register(TControl& control);
    void Unregister(TControl& control);
    void* TipWindow();
    std::intptr_t HandleMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

private:
    void* FHandle = nullptr;
    void* FBackground = nullptr;
    void* FTips = nullptr;
    void* FLastFocus = nullptr;
    TFrameKind FFrame;
    const TFont& FFont;
    bool FEndsLoop = false;
    std::vector<TControl*> FControls;
};

// The primary screen's size in pixels (GetSystemMetrics).
TSize PrimaryScreenSize();
// Modal boxes, titled `title`: one OK button; "Sim" and "Não" with "Não" the default.
void ShowMessageBox(TWindow* owner, std::u16string_view title, std::u16string_view text);
bool AskYesNo(TWindow* owner, std::u16string_view title, std::u16string_view text);
// The GUI message loop, with Tab moving between the controls of our windows.
int RunMessageLoop();
// Handles what is queued without waiting (tests drive the windows with it).
void ProcessPendingMessages();
// Designed pixels on this screen.
int Scaled(int designedPixels);
// The running program's file (its window title is made from the name).
std::u16string ProgramFile();

// For pictures of the windows: the screen area as a 24-bit BMP file; false when
// it could not be read or written.
bool SaveScreenArea(const TRect& area, const std::u16string& bmpFile);
// Every `intervalMs` while a message box of this thread is open: `seen` gets its
// text and its frame on the screen, then the box is answered with its default button.
void AnswerMessageBoxes(int intervalMs, std::function<void(const std::u16string& text, const TRect& frame)> seen);

} // namespace orvant::platform::win32
