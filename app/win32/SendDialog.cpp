/*
 * Builds the send dialog's controls at their designed places and hands the button press to the
 * mail dispatch. The dispatch calls back through the IMailDispatchView methods here to ask
 * questions, report progress, show messages and close the dialog. The month and year are read from
 * the main window only when the button is pressed, through IPeriodEditTexts. A send holds the GUI
 * thread, so the captions for progress and waiting are repainted at once. FSending, FPart, FParts
 * and FShownPercent hold the state of one send and are reset when it ends.
 */
#include "app/win32/SendDialog.h"

#include "app/SendDialogTexts.h"
#include "app/WindowPlacement.h"
#include "platform/Utf.h"

#include <exception>

namespace orvant::win32 {

using platform::win32::TBackground;
using platform::win32::TFrameKind;

// Members are initialised in declaration order: the controls in tab order, then FHistory, then
// FMailDispatch, which takes this object as its view.
Tform_enviar::Tform_enviar(platform::win32::TWindow& owner, const TDesignFonts& fonts,
                           const IPeriodEditTexts& period, const platform::TDeploymentConfig& deployment,
                           std::u16string applicationTitle)
    : Form(u"Orvant - Envio de Arquivo", TFrameKind::fkFixedDialogNoButtons, {241, 260},
           TBackground::bgButtonHighlight, fonts.Tahoma11, &owner),
      lbl1(Form, {32, 19, 154, 19}, fonts.Roboto16, u"Digite o nome da loja:"),
      lbl2(Form, {8, 83, 221, 19}, fonts.Roboto16, u"Digite o e-mail de recebimento:"),
      Label1(Form, {88, 147, 49, 19}, fonts.Roboto16, u"Anexo"),
      edt_loja(Form, {8, 44, 221, 26}, fonts.Roboto15),
      edt_email(Form, {8, 108, 221, 26}, fonts.Roboto15),
      btn_email(Form, {8, 212, 221, 34}, fonts.Roboto19, app::kSendButtonCaption),
      edit_anexo(Form, {8, 172, 221, 26}, fonts.Roboto15),
      lbl_conferencia(Form, {8, 246, 225, 14}, fonts.Tahoma11, u""),
      FPeriod(period), FApplicationTitle(std::move(applicationTitle)),
      FHistory(app::TSendHistory::ForDeployment(deployment.Roots)),
      FMailDispatch(std::make_unique<app::TMailDispatch>(static_cast<app::IMailDispatchView&>(*this),
                                                         app::TMailSettings::FromDeployment(deployment),
                                                         deployment.Roots))
{
    // The attachment path is set by the program, not typed; the disabled field is drawn in grey on
    // the window background by the owner's WM_CTLCOLORSTATIC handling.
    edit_anexo.SetEnabled(false);
    // Hidden until SetMonthReportNote gives it a non-empty note.
    lbl_conferencia.SetVisible(false);
    btn_email.OnClick = [this] { btn_emailClick(); };
    Form.OnShow = [this] { FormShow(); };
    Form.OnCloseRequest = [] { return false; }; // the frame offers no way out
    // FHistory is declared before FMailDispatch, so it already exists when its address is handed
    // over.
    FMailDispatch->SetHistory(&FHistory);
}

Tform_enviar::~Tform_enviar() = default;

void Tform_enviar::SetMonthReportNote(std::u16string_view note, std::u16string_view summary)
{
    lbl_conferencia.SetText(note);
    lbl_conferencia.SetTip(summary);
    // An empty note hides the label, although its tip is still replaced.
    lbl_conferencia.SetVisible(!note.empty());
}

app::TMailDispatchInput Tform_enviar::DispatchInput() const
{
    // These are the month and year as typed in the main window's edit fields, which may match no
    // list entry.
    return {FPeriod.MonthEditText(), FPeriod.YearEditText(), edt_loja.Text(), edt_email.Text(), edit_anexo.Text()};
}

void Tform_enviar::FormShow()
{
    // The frame's size is known before the window is shown: Windows draws it.
    const platform::win32::TSize screen = platform::win32::PrimaryScreenSize();
    const platform::win32::TRect frame = Form.FrameRect();
    // FrameRect and PrimaryScreenSize both give real screen pixels, so no DPI scaling is needed
    // here.
    const app::TPoint origin = app::CentredOrigin(screen.Width, screen.Height, frame.Width, frame.Height);
    Form.MoveFrameTo(origin.X, origin.Y);
}

void Tform_enviar::CloseAfterDispatch() { Form.Hide(); }

void Tform_enviar::btn_emailClick()
{
    if (FSending)
        return; // pressed again from within one of this send's message boxes
    FSending = true;
    try {
        FMailDispatch->Send(DispatchInput());
    } catch (const std::exception& e) {
        // The dispatch reports its own failures; nothing may escape a click.
        ShowMessage(platform::Utf8ToUtf16(e.what()));
    }
    // This reset runs whether the send returned or threw, so the next send starts from a clean
    // state; -1 marks that no figure has been painted yet.
    FSending = false;
    FShownPercent = -1;
    FPart = FParts = 0;
    btn_email.SetText(app::kSendButtonCaption);
}

// Through Ask, so the default answer is "Não".
bool Tform_enviar::ConfirmResend(const app::THistoryEntry& previous) { return Ask(app::ResendQuestion(previous)); }

void Tform_enviar::ShowWaiting(std::u16string_view)
{
    // The wait holds the GUI thread (as the send itself does): paint it now.
    btn_email.SetText(app::kWaitingCaption);
    btn_email.Repaint();
}

bool Tform_enviar::ConfirmCaveat(std::u16string_view caveat) { return Ask(app::CaveatQuestion(caveat)); }

bool Tform_enviar::Ask(const std::u16string& question)
{
    if (OnConfirm)
        return OnConfirm(question);
    // The box makes "Não" the default button, so pressing Enter declines.
    return platform::win32::AskYesNo(&Form, FApplicationTitle, question);
}

void Tform_enviar::ShowPart(int part, int parts)
{
    FPart = part;
    FParts = parts;
    // The new part repaints the caption even when its first percentage equals the last one shown.
    FShownPercent = -1;
}

void Tform_enviar::ShowMessage(std::u16string_view text)
{
    if (OnShowMessage)
        OnShowMessage(std::u16string(text));
    else
        platform::win32::ShowMessageBox(&Form, FApplicationTitle, text);
}

void Tform_enviar::ShowProgress(std::uint64_t written, std::uint64_t total)
{
    // The send holds the GUI thread, so the button is painted right here, and only
    // when the figure on it changes.
    const int percent = app::SendPercent(written, total);
    if (percent == FShownPercent)
        return;
    FShownPercent = percent;
    btn_email.SetText(app::SendProgressCaption(FPart, FParts, percent));
    btn_email.Repaint();
}

void Tform_enviar::CloseDialog() { CloseAfterDispatch(); }

} // namespace orvant::win32
