/*
 * Implements the window and control classes over the Win32 API. Every TWindow uses one shared
 * window class, whose procedure routes each message to the TWindow stored in the window's user
 * data. Each control stores its own object pointer the same way, so the owner's WM_COMMAND can
 * reach that control's Notify. Designed sizes go through Scaled on the way in and Unscaled on the
 * way out, using a screen DPI read once; frame rectangles and screen areas stay in real pixels.
 * The free functions run the message loop with dialog-style Tab handling and show modal boxes,
 * repainting the owner afterwards. For pictures of the windows they also save screen areas and
 * answer message boxes from a timer.
 */
#include "platform/NativeWindow.h"

#include "platform/WindowsText.h"

#include <windows.h>
#include <commctrl.h>
#include <uxtheme.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace orvant::platform::win32 {

namespace {

// HandledAsDialogKey also compares against this name to tell this program's windows from others.
const wchar_t kWindowClass[] = L"OrvantWindow";
// The program's icon in its resources (Orvant.rc); test programs have none.
constexpr int kIconResource = 1;

HWND Hwnd(void* handle) { return static_cast<HWND>(handle); }

// Read once and cached for the program's life; 96 when the screen device context or its value is
// not available.
int ScreenDpi()
{
    static const int dpi = [] {
        HDC screen = ::GetDC(nullptr);
        const int value = screen ? ::GetDeviceCaps(screen, LOGPIXELSY) : 96;
        if (screen)
            ::ReleaseDC(nullptr, screen);
        return value > 0 ? value : 96;
    }();
    return dpi;
}

// Inverse of Scaled: at 144 dpi, 150 real pixels read back as MulDiv(150, 96, 144) = 100 designed
// ones.
int Unscaled(int pixels) { return ::MulDiv(pixels, 96, ScreenDpi()); }

std::u16string WindowText(HWND window)
{
    const int length = ::GetWindowTextLengthW(window);
    // The buffer is one longer than the text, for the terminator GetWindowTextW writes; it is then
    // cut to the count actually copied.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextW(window, text.data(), length + 1)));
    return Utf16Of(text);
}

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The TWindow constructor passes `this` as the creation parameter; keeping it in the user data
    // lets every later message find its object.
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* owner = reinterpret_cast<TWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    // FHandle is set only after CreateWindowExW returns, and the destructor clears the user data
    // first. Messages sent during creation or destruction therefore go to DefWindowProcW and never
    // reach a half-built or dying TWindow.
    if (owner && owner->Handle() == window)
        return owner->HandleMessage(message, wParam, lParam);
    return ::DefWindowProcW(window, message, wParam, lParam);
}

void RegisterWindowClass()
{
    // Runs once per program; if registration throws, the static stays uninitialised and the next
    // TWindow tries again.
    static const bool registered = [] {
        // Loads the common control classes, such as the progress bar and tooltips, before any of
        // them is created.
        INITCOMMONCONTROLSEX controls {sizeof(controls), ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
        ::InitCommonControlsEx(&controls);
        WNDCLASSEXW windowClass {};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.style = CS_HREDRAW | CS_VREDRAW;
        windowClass.lpfnWndProc = WindowProcedure;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        // Null in programs without this resource, and the class then has the default icon.
        windowClass.hIcon = ::LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(kIconResource));
        windowClass.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
        windowClass.lpszClassName = kWindowClass;
        if (!::RegisterClassExW(&windowClass))
            throw std::runtime_error("a janela não pôde ser registrada no Windows");
        return true;
    }();
    (void)registered;
}

} // namespace

// Converts pixels designed for 96 dpi to this screen: at 120 dpi, a 16-pixel font becomes
// MulDiv(16, 120, 96) = 20.
int Scaled(int designedPixels) { return ::MulDiv(designedPixels, ScreenDpi(), 96); }

std::u16string ProgramFile()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        // A result equal to the buffer size means the path was cut, so the buffer doubles (260,
        // 520, ...) until the path fits.
        const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n < path.size()) {
            path.resize(n);
            return Utf16Of(path);
        }
        path.resize(path.size() * 2);
    }
}

// ---- TFont

TFont::TFont(TFontSpec spec)
{
    // A negative height asks for the character height, not the cell height.
    FHandle = ::CreateFontW(-Scaled(spec.PixelHeight), 0, 0, 0, spec.Bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE,
                            FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                            DEFAULT_PITCH | FF_DONTCARE, WideOf(spec.Face).c_str());
}

TFont::~TFont()
{
    if (FHandle)
        ::DeleteObject(static_cast<HFONT>(FHandle));
}

// ---- TControl

TControl::TControl(TWindow& owner, const wchar_t* windowClass, std::uint32_t style, const TRect& designed,
                   const TFont& font)
    : FOwner(owner)
{
    // Every control is a visible child of its owner, placed at its scaled design rectangle.
    FHandle = ::CreateWindowExW(0, windowClass, L"", WS_CHILD | WS_VISIBLE | style, Scaled(designed.Left),
                                Scaled(designed.Top), Scaled(designed.Width), Scaled(designed.Height),
                                Hwnd(owner.Handle()), nullptr, ::GetModuleHandleW(nullptr), nullptr);
    if (!FHandle)
        throw std::runtime_error("um controle da janela não pôde ser criado no Windows");
    ::SendMessageW(Hwnd(FHandle), WM_SETFONT, reinterpret_cast<WPARAM>(font.Handle()), FALSE);
    // From here the owner maps this control's WM_COMMAND notifications back to Notify; the owner
    // must outlive the control, since the destructor unregisters through it.
    owner.Register(*this);
}

TControl::~TControl()
{
    FOwner.Unregister(*this);
}

void TControl::SetText(std::u16string_view text)
{
    ::SetWindowTextW(Hwnd(FHandle), WideOf(text).c_str());
}

std::u16string TControl::Text() const { return WindowText(Hwnd(FHandle)); }

void TControl::SetEnabled(bool enabled) { ::EnableWindow(Hwnd(FHandle), enabled); }
bool TControl::Enabled() const { return ::IsWindowEnabled(Hwnd(FHandle)); }

// SW_SHOWNA shows the control without activating it.
void TControl::SetVisible(bool visible) { ::ShowWindow(Hwnd(FHandle), visible ? SW_SHOWNA : SW_HIDE); }
bool TControl::Visible() const { return ::IsWindowVisible(Hwnd(FHandle)); }

TRect TControl::Geometry() const
{
    RECT r {};
    ::GetWindowRect(Hwnd(FHandle), &r);
    ::MapWindowPoints(HWND_DESKTOP, Hwnd(FOwner.Handle()), reinterpret_cast<POINT*>(&r), 2);
    // The screen rectangle is mapped into the owner's client area and then back to designed
    // pixels, so it compares directly with the rectangles given to the constructors.
    return {Unscaled(r.left), Unscaled(r.top), Unscaled(r.right - r.left), Unscaled(r.bottom - r.top)};
}

TFontSpec TControl::Font() const
{
    auto font = reinterpret_cast<HFONT>(::SendMessageW(Hwnd(FHandle), WM_GETFONT, 0, 0));
    LOGFONTW logical {};
    if (!font || !::GetObjectW(font, sizeof(logical), &logical))
        return {};
    // TFont asks with a negative height, meaning character height; either sign reads back as the
    // designed pixel height.
    return {Utf16Of(logical.lfFaceName), Unscaled(logical.lfHeight < 0 ? -logical.lfHeight : logical.lfHeight),
            logical.lfWeight >= FW_BOLD};
}

bool TControl::TakesTabStop() const
{
    return (::GetWindowLongW(Hwnd(FHandle), GWL_STYLE) & WS_TABSTOP) != 0;
}

void TControl::Focus() { ::SetFocus(Hwnd(FHandle)); }

bool TControl::Focused() const
{
    const HWND focus = ::GetFocus();
    // Also true when the focus is on a child, such as the edit field inside an editable list.
    return focus && (focus == Hwnd(FHandle) || ::IsChild(Hwnd(FHandle), focus));
}

// Invalidates, then paints at once with UpdateWindow instead of waiting for the message loop,
// which the caller may be holding.
void TControl::Repaint()
{
    ::InvalidateRect(Hwnd(FHandle), nullptr, TRUE);
    ::UpdateWindow(Hwnd(FHandle));
}

void TControl::SetTip(std::u16string_view text)
{
    // The first tip adds the control to the owner's tooltip window; later ones only replace its
    // text.
    const bool added = !FTip.empty();
    FTip = std::u16string(text);
    std::wstring wide = WideOf(FTip);
    TOOLINFOW tool {};
    tool.cbSize = sizeof(tool);
    // The tool is the control's own window, and the tooltip subclasses it to see the mouse resting
    // on it.
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = Hwnd(FOwner.Handle());
    tool.uId = reinterpret_cast<UINT_PTR>(FHandle);
    tool.lpszText = wide.data();
    ::SendMessageW(Hwnd(FOwner.TipWindow()), added ? TTM_UPDATETIPTEXTW : TTM_ADDTOOLW, 0,
                   reinterpret_cast<LPARAM>(&tool));
}

// ---- the controls

TLabel::TLabel(TWindow& owner, const TRect& designed, const TFont& font, std::u16string_view text, bool ellipsis)
    : TControl(owner, L"STATIC", SS_LEFT | SS_NOPREFIX | SS_NOTIFY | (ellipsis ? SS_ENDELLIPSIS : 0), designed,
               font)
{
    // SS_NOTIFY lets the label take mouse messages, which its tip needs; SS_NOPREFIX shows "&" as
    // written.
    SetText(text);
}

// ES_AUTOHSCROLL lets the text run past the field's width, and WS_TABSTOP puts the field in the
// Tab order.
TEdit::TEdit(TWindow& owner, const TRect& designed, const TFont& font)
    : TControl(owner, L"EDIT", WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | ES_LEFT, designed, font)
{
}

// Putting the caret at position 0 and scrolling it into view brings the start of the text back
// into the field.
void TEdit::ShowStart()
{
    ::SendMessageW(Hwnd(FHandle), EM_SETSEL, 0, 0);
    ::SendMessageW(Hwnd(FHandle), EM_SCROLLCARET, 0, 0);
}

TButton::TButton(TWindow& owner, const TRect& designed, const TFont& font, std::u16string_view caption)
    : TControl(owner, L"BUTTON", WS_TABSTOP | BS_PUSHBUTTON, designed, font)
{
    SetText(caption);
}

// The button sends BN_CLICKED to its owner, whose HandleMessage calls Notify and so OnClick,
// before this returns.
void TButton::Click() { ::SendMessageW(Hwnd(FHandle), BM_CLICK, 0, 0); }

void TButton::Notify(int code)
{
    if (code == BN_CLICKED && OnClick)
        OnClick();
}

// The extra 240 designed pixels are the dropped list, since the combobox window's height includes
// it.
TEditableList::TEditableList(TWindow& owner, const TRect& designed, const TFont& font)
    : TControl(owner, L"COMBOBOX", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL,
               {designed.Left, designed.Top, designed.Width, designed.Height + 240}, font)
{
    // The window's height is that of the open list; the closed box is as high as
    // its field plus the borders, so the field is sized for the designed height
    // (measured, as the borders depend on the system's style).
    // What the list reports as its field's height is not always what it was
    // given, so the request is corrected by what the box measures.
    const int wanted = Scaled(designed.Height);
    // An index of -1 addresses the selection field, not the list entries.
    int requested = static_cast<int>(::SendMessageW(Hwnd(FHandle), CB_GETITEMHEIGHT, WPARAM(-1), 0));
    for (int attempt = 0; attempt < 4; ++attempt) {
        RECT r {};
        ::GetWindowRect(Hwnd(FHandle), &r);
        // For example, with 26 wanted, a box measuring 24 and a field of 18, the request becomes
        // 20 and the box is measured again. There are at most four tries, and the requested height
        // never reaches zero.
        const int off = wanted - (r.bottom - r.top);
        if (off == 0 || requested + off <= 0)
            break;
        requested += off;
        ::SendMessageW(Hwnd(FHandle), CB_SETITEMHEIGHT, WPARAM(-1), requested);
    }
}

void TEditableList::Clear() { ::SendMessageW(Hwnd(FHandle), CB_RESETCONTENT, 0, 0); }

void TEditableList::Add(std::u16string_view item)
{
    ::SendMessageW(Hwnd(FHandle), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(WideOf(item).c_str()));
}

int TEditableList::Count() const { return static_cast<int>(::SendMessageW(Hwnd(FHandle), CB_GETCOUNT, 0, 0)); }

std::u16string TEditableList::Item(int index) const
{
    const auto length = ::SendMessageW(Hwnd(FHandle), CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    // A bad index reports CB_ERR and reads as an empty string.
    if (length == CB_ERR)
        return {};
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    ::SendMessageW(Hwnd(FHandle), CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(length));
    return Utf16Of(text);
}

int TEditableList::SelectedIndex() const
{
    // CB_ERR, which is -1, when no entry is selected.
    return static_cast<int>(::SendMessageW(Hwnd(FHandle), CB_GETCURSEL, 0, 0));
}

void TEditableList::Select(int index) { ::SendMessageW(Hwnd(FHandle), CB_SETCURSEL, static_cast<WPARAM>(index), 0); }

void TEditableList::SetEditText(std::u16string_view text)
{
    ::SendMessageW(Hwnd(FHandle), CB_SETCURSEL, WPARAM(-1), 0);
    // Deselecting empties the field, so the text is written after it.
    SetText(text);
}

void* TEditableList::EditField() const
{
    COMBOBOXINFO info {};
    info.cbSize = sizeof(info);
    // The edit control inside the box, or null when the combobox information cannot be read.
    return ::GetComboBoxInfo(Hwnd(FHandle), &info) ? info.hwndItem : nullptr;
}

void TEditableList::Notify(int code)
{
    // Typing may leave the old entry selected. This branch clears it, so SelectedIndex and
    // EditText part ways as documented, while the typed text and its selection stay as they were.
    if (code == CBN_EDITCHANGE && SelectedIndex() >= 0) {
        // Deselecting clears the field: put the typed text and the caret back.
        DWORD start = 0, end = 0;
        ::SendMessageW(Hwnd(FHandle), CB_GETEDITSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        const std::u16string typed = Text();
        SetEditText(typed);
        ::SendMessageW(Hwnd(FHandle), CB_SETEDITSEL, 0, MAKELPARAM(start, end));
    } else if (code == CBN_KILLFOCUS && OnLeave) {
        OnLeave();
    }
}

TProgressBar::TProgressBar(TWindow& owner, const TRect& designed, const TFont& font)
    : TControl(owner, PROGRESS_CLASSW, PBS_SMOOTH, designed, font)
{
    // The bar's colour is black; a themed bar ignores colours, so this one is not themed.
    ::SetWindowTheme(Hwnd(FHandle), L"", L"");
    ::SendMessageW(Hwnd(FHandle), PBM_SETBARCOLOR, 0, RGB(0, 0, 0));
    // The range is 0..100 until a caller sets another.
    SetRange(100);
}

// The position goes back to 0 with each new range.
void TProgressBar::SetRange(int maximum)
{
    ::SendMessageW(Hwnd(FHandle), PBM_SETRANGE32, 0, maximum);
    ::SendMessageW(Hwnd(FHandle), PBM_SETPOS, 0, 0);
}

void TProgressBar::SetPosition(int position) { ::SendMessageW(Hwnd(FHandle), PBM_SETPOS, position, 0); }

int TProgressBar::Maximum() const
{
    // FALSE asks for the upper limit of the range.
    return static_cast<int>(::SendMessageW(Hwnd(FHandle), PBM_GETRANGE, FALSE, 0));
}

int TProgressBar::Position() const { return static_cast<int>(::SendMessageW(Hwnd(FHandle), PBM_GETPOS, 0, 0)); }

// ---- TWindow

TWindow::TWindow(std::u16string_view caption, TFrameKind frame, TSize designedClient, TBackground background,
                 const TFont& font, TWindow* owner)
    : FFrame(frame), FFont(font)
{
    RegisterWindowClass();
    // Sizeable windows get the full frame. The others are captioned popups without a system menu,
    // so their frame shows no close button.
    const DWORD style = frame == TFrameKind::fkSizeable ? WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN
                                                        : WS_POPUP | WS_CAPTION | WS_CLIPCHILDREN;
    // WS_EX_CONTROLPARENT lets IsDialogMessageW tab into the controls.
    const DWORD exStyle = WS_EX_CONTROLPARENT | (frame == TFrameKind::fkSizeable ? 0 : WS_EX_DLGMODALFRAME);
    // The designed size is the client area; AdjustWindowRectEx grows it by this style's frame and
    // caption to the outer size CreateWindowExW takes.
    RECT outer {0, 0, Scaled(designedClient.Width), Scaled(designedClient.Height)};
    ::AdjustWindowRectEx(&outer, style, FALSE, exStyle);
    // System colour brushes are shared and are not deleted.
    FBackground = ::GetSysColorBrush(background == TBackground::bgButtonFace ? COLOR_BTNFACE : COLOR_BTNHIGHLIGHT);
    FHandle = ::CreateWindowExW(exStyle, kWindowClass, WideOf(caption).c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                                outer.right - outer.left, outer.bottom - outer.top,
                                owner ? Hwnd(owner->Handle()) : nullptr, nullptr, ::GetModuleHandleW(nullptr), this);
    if (!FHandle)
        throw std::runtime_error("a janela não pôde ser criada no Windows");
    ::SendMessageW(Hwnd(FHandle), WM_SETFONT, reinterpret_cast<WPARAM>(font.Handle()), FALSE);
}

TWindow::~TWindow()
{
    // An owned window may already be gone with its owner. Clearing the user data first keeps the
    // destruction messages, WM_DESTROY included, away from this object, so a window ended by its
    // destructor posts no quit message.
    if (Exists()) {
        ::SetWindowLongPtrW(Hwnd(FHandle), GWLP_USERDATA, 0);
        ::DestroyWindow(Hwnd(FHandle));
    }
}

bool TWindow::Exists() const { return FHandle && ::IsWindow(Hwnd(FHandle)); }

std::u16string TWindow::Caption() const { return WindowText(Hwnd(FHandle)); }

void TWindow::Show()
{
    // FLastFocus stays null until the window is deactivated with one of its controls focused;
    // until then, each Show focuses the first tab stop.
    const bool first = FLastFocus == nullptr;
    ::ShowWindow(Hwnd(FHandle), SW_SHOW);
    ::UpdateWindow(Hwnd(FHandle));
    if (first) {
        // The first control in tab order takes the focus.
        if (HWND next = ::GetNextDlgTabItem(Hwnd(FHandle), nullptr, FALSE))
            ::SetFocus(next);
    }
}

void TWindow::Hide() { ::ShowWindow(Hwnd(FHandle), SW_HIDE); }
bool TWindow::Visible() const { return ::IsWindowVisible(Hwnd(FHandle)); }

TRect TWindow::FrameRect() const
{
    RECT r {};
    ::GetWindowRect(Hwnd(FHandle), &r);
    // Real screen pixels, not designed ones, matching MoveFrameTo and PrimaryScreenSize.
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

TSize TWindow::ClientSize() const
{
    RECT r {};
    ::GetClientRect(Hwnd(FHandle), &r);
    // Designed pixels, unlike FrameRect.
    return {Unscaled(r.right), Unscaled(r.bottom)};
}

void TWindow::MoveFrameTo(int left, int top)
{
    ::SetWindowPos(Hwnd(FHandle), nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TWindow::Repaint()
{
    ::RedrawWindow(Hwnd(FHandle), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

// Goes through WM_CLOSE, so OnCloseRequest decides just as it does for the frame's button or
// Alt+F4.
void TWindow::RequestClose() { ::SendMessageW(Hwnd(FHandle), WM_SYSCOMMAND, SC_CLOSE, 0); }

void TWindow::Register(TControl& control)
{
    ::SetWindowLongPtrW(Hwnd(control.Handle()), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&control));
    // The stored pointer lets HandleMessage find the control from its window handle; the list
    // confirms it is still one of this window's live controls.
    FControls.push_back(&control);
}

void TWindow::Unregister(TControl& control)
{
    // The child window may already have been destroyed along with its owner.
    if (control.Handle() && ::IsWindow(Hwnd(control.Handle())))
        ::SetWindowLongPtrW(Hwnd(control.Handle()), GWLP_USERDATA, 0);
    FControls.erase(std::remove(FControls.begin(), FControls.end(), &control), FControls.end());
}

void* TWindow::TipWindow()
{
    if (!FTips) {
        // Created for the first tip. It is topmost, owned by the window and shown even while the
        // window is inactive, and it wraps tips wider than 420 designed pixels.
        FTips = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, Hwnd(FHandle),
                                  nullptr, ::GetModuleHandleW(nullptr), nullptr);
        ::SendMessageW(Hwnd(FTips), TTM_SETMAXTIPWIDTH, 0, Scaled(420));
    }
    return FTips;
}

std::intptr_t TWindow::HandleMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    const HWND window = Hwnd(FHandle);
    switch (message) {
    case WM_COMMAND:
        // For control notifications, lParam is the control's window; it is zero for commands from
        // keys or menus.
        if (lParam) {
            if (auto* control = reinterpret_cast<TControl*>(::GetWindowLongPtrW(reinterpret_cast<HWND>(lParam),
                                                                                 GWLP_USERDATA))) {
                // Only a control still registered with this window is notified.
                if (std::find(FControls.begin(), FControls.end(), control) != FControls.end())
                    control->Notify(HIWORD(wParam));
            }
            return 0;
        }
        return 0; // Escape (IDCANCEL) and Enter (IDOK) close and press nothing: only the buttons act
    case WM_ERASEBKGND: {
        RECT r {};
        ::GetClientRect(window, &r);
        ::FillRect(reinterpret_cast<HDC>(wParam), &r, static_cast<HBRUSH>(FBackground));
        // Non-zero tells Windows the background has been erased.
        return 1;
    }
    case WM_CTLCOLORSTATIC: {
        // Labels (and the disabled edit) on the window's own background.
        auto dc = reinterpret_cast<HDC>(wParam);
        ::SetBkMode(dc, TRANSPARENT);
        ::SetTextColor(dc, ::GetSysColor(::IsWindowEnabled(reinterpret_cast<HWND>(lParam)) ? COLOR_WINDOWTEXT
                                                                                           : COLOR_GRAYTEXT));
        // The returned brush paints the control's background.
        return reinterpret_cast<std::intptr_t>(FBackground);
    }
    case WM_SHOWWINDOW:
        // wParam is true when the window is being shown; OnShow runs before the window appears, so
        // it can still move it.
        if (wParam && OnShow)
            OnShow();
        break;
    case WM_ACTIVATE:
        // Back to the control that had the focus when the window was left.
        if (LOWORD(wParam) == WA_INACTIVE) {
            if (HWND focus = ::GetFocus(); focus && ::IsChild(window, focus))
                FLastFocus = focus;
        } else if (FLastFocus && ::IsWindow(Hwnd(FLastFocus))) {
            ::SetFocus(Hwnd(FLastFocus));
            // Returning 0 keeps DefWindowProcW from moving the focus onto the window itself.
            return 0;
        }
        break;
    case WM_CLOSE:
        // With no handler the window is destroyed, and a handler returning false keeps it open.
        // Returning 0 keeps DefWindowProcW from destroying it anyway.
        if (!OnCloseRequest || OnCloseRequest())
            ::DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        // Only a window marked by EndsMessageLoop ends RunMessageLoop when it is destroyed.
        if (FEndsLoop)
            ::PostQuitMessage(0);
        break;
    default:
        break;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

// ---- boxes and the loop

TSize PrimaryScreenSize() { return {::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)}; }

void ShowMessageBox(TWindow* owner, std::u16string_view title, std::u16string_view text)
{
    ::MessageBoxW(owner ? Hwnd(owner->Handle()) : nullptr, WideOf(text).c_str(), WideOf(title).c_str(),
                  MB_OK | MB_SETFOREGROUND);
    // The work that showed it holds the GUI thread: paint what the box covered.
    if (owner && owner->Exists())
        owner->Repaint();
}

bool AskYesNo(TWindow* owner, std::u16string_view title, std::u16string_view text)
{
    // MB_DEFBUTTON2 makes "Não" the default, so Enter, and AnswerMessageBoxes, answer no.
    const int answer = ::MessageBoxW(owner ? Hwnd(owner->Handle()) : nullptr, WideOf(text).c_str(),
                                     WideOf(title).c_str(), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    if (owner && owner->Exists())
        owner->Repaint();
    return answer == IDYES;
}

namespace {
bool HandledAsDialogKey(MSG& message)
{
    HWND root = message.hwnd ? ::GetAncestor(message.hwnd, GA_ROOT) : nullptr;
    wchar_t className[32] = {};
    // Only windows whose top-level ancestor has this program's class are handled; message boxes
    // and other windows are left alone.
    if (!root || !::GetClassNameW(root, className, 32) || std::wstring_view(className) != kWindowClass)
        return false;
    // Handles Tab and the arrow keys. Enter and Escape reach HandleMessage as commands without a
    // control.
    return ::IsDialogMessageW(root, &message);
}
} // namespace

int RunMessageLoop()
{
    MSG message {};
    // GetMessageW returns 0 on WM_QUIT and -1 on failure, and both end the loop.
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (HandledAsDialogKey(message))
            continue;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    // The code given to PostQuitMessage.
    return static_cast<int>(message.wParam);
}

void ProcessPendingMessages()
{
    MSG message {};
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        // The quit message has already been taken off the queue, and pumping stops here.
        if (message.message == WM_QUIT)
            break;
        if (HandledAsDialogKey(message))
            continue;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

bool SaveScreenArea(const TRect& area, const std::u16string& bmpFile)
{
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    // A device-dependent copy of the area. It is deselected from the memory context before
    // GetDIBits reads it, as GetDIBits requires.
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, area.Width, area.Height);
    HGDIOBJ previous = ::SelectObject(memory, bitmap);
    bool ok = ::BitBlt(memory, 0, 0, area.Width, area.Height, screen, area.Left, area.Top, SRCCOPY);
    ::SelectObject(memory, previous);
    // A positive height gives bottom-up rows, the order a BMP file stores.
    BITMAPINFOHEADER info {sizeof(info), area.Width, area.Height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    // Rows are padded to four bytes: a 241-pixel row needs 723 bytes and is stored as 724.
    const DWORD rowBytes = ((area.Width * 3) + 3) & ~3u;
    std::string pixels(static_cast<std::size_t>(rowBytes) * area.Height, '\0');
    // Fails unless every row was copied.
    ok = ok && ::GetDIBits(memory, bitmap, 0, area.Height, pixels.data(), reinterpret_cast<BITMAPINFO*>(&info),
                           DIB_RGB_COLORS) == area.Height;
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    if (!ok)
        return false;
    BITMAPFILEHEADER file {};
    file.bfType = 0x4D42; // "BM"
    // The 14-byte file header plus the 40-byte info header put the pixels at byte 54.
    file.bfOffBits = sizeof(file) + sizeof(info);
    file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
    std::ofstream out(std::filesystem::path(WideOf(bmpFile)), std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file), sizeof(file));
    out.write(reinterpret_cast<const char*>(&info), sizeof(info));
    out.write(pixels.data(), static_cast<std::streamsize>(pixels.size()));
    // False when any of the writes failed.
    return static_cast<bool>(out.flush());
}

namespace {
// One callback serves every box, and each AnswerMessageBoxes call replaces it.
std::function<void(const std::u16string&, const TRect&)> GBoxSeen;

BOOL CALLBACK AnswerBox(HWND window, LPARAM)
{
    wchar_t className[16] = {};
    // Only visible windows of the system dialog class, which message boxes use, are answered.
    if (!::IsWindowVisible(window) || !::GetClassNameW(window, className, 16) || std::wstring_view(className) != L"#32770")
        return TRUE;
    // 0xFFFF: the box's text.
    wchar_t text[4096] = {};
    ::GetDlgItemTextW(window, 0xFFFF, text, 4096);
    RECT r {};
    ::GetWindowRect(window, &r);
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    if (GBoxSeen)
        GBoxSeen(Utf16Of(text), {r.left, r.top, r.right - r.left, r.bottom - r.top});
    // DM_GETDEFID gives the default button's id in its low word, and IDOK is used when there is
    // none. The answer is posted, so the box's own modal loop handles it.
    const auto button = LOWORD(::SendMessageW(window, DM_GETDEFID, 0, 0));
    ::PostMessageW(window, WM_COMMAND, button ? button : IDOK, 0);
    // FALSE stops the enumeration, so one box is answered per tick.
    return FALSE;
}

// A thread timer: its WM_TIMER is dispatched by whichever message loop is running, including a
// message box's modal loop.
void CALLBACK AnswerTick(HWND, UINT, UINT_PTR, DWORD)
{
    ::EnumThreadWindows(::GetCurrentThreadId(), AnswerBox, 0);
}
} // namespace

void AnswerMessageBoxes(int intervalMs, std::function<void(const std::u16string& text, const TRect& frame)> seen)
{
    // The timer is never killed, so it keeps checking for the rest of the program.
    GBoxSeen = std::move(seen);
    ::SetTimer(nullptr, 0, static_cast<UINT>(intervalMs), AnswerTick);
}

} // namespace orvant::platform::win32
