/*
 * A send dialog that is the view of the mail dispatch it owns. btn_emailClick gathers
 * DispatchInput, with the month and year read from the owner's edits, and calls Send. Send calls
 * back ConfirmResend, ConfirmCaveat, ShowWaiting, ShowPart, ShowProgress, ShowMessage and
 * CloseDialog on the GUI thread while it runs. FPart, FParts and FShownPercent carry the caption's
 * state between those calls and are reset after each send. FSending stops a second send from
 * starting inside the first, and FClosingByProgram lets only CloseAfterDispatch close the window.
 */
#include "app/gui/Unit1.h"

#include "app/SendDialogTexts.h"
#include "app/WindowPlacement.h"
#include "app/gui/DesignFonts.h"
#include "app/gui/ModalMessage.h"
#include "app/gui/Place.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <exception>

namespace orvant::gui {

namespace {
// Built once and put back on the button after every send, whatever its outcome.
const QString kButtonCaption = QString::fromStdU16String(std::u16string(app::kSendButtonCaption));
}

Tform_enviar::Tform_enviar(QWidget* owner, const IPeriodEditTexts& period,
                           const platform::TDeploymentConfig& deployment, const QString& applicationTitle)
    : QWidget(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      FPeriod(period), FApplicationTitle(applicationTitle),
      FHistory(app::TSendHistory::ForDeployment(deployment.Roots)),
      FMailDispatch(std::make_unique<app::TMailDispatch>(static_cast<app::IMailDispatchView&>(*this),
                                                         app::TMailSettings::FromDeployment(deployment),
                                                         deployment.Roots))
{
    setObjectName("form_enviar");
    setWindowTitle("Orvant - Envio de Arquivo");
    setFixedSize(241, 260);
    setFont(DesignFont(TDesignFace::dfTahoma, 11));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Light)); // the 3-D highlight colour
    setPalette(pal);
    setAutoFillBackground(true);

    const QFont labelFont = DesignFont(TDesignFace::dfRoboto, 16);
    const QFont editFont = DesignFont(TDesignFace::dfRoboto, 15);
    lbl1 = Place<QLabel>(this, "lbl1", 32, 19, 154, 19, labelFont);
    lbl1->setText("Digite o nome da loja:");
    edt_loja = Place<QLineEdit>(this, "edt_loja", 8, 44, 221, 26, editFont);
    lbl2 = Place<QLabel>(this, "lbl2", 8, 83, 221, 19, labelFont);
    lbl2->setText("Digite o e-mail de recebimento:");
    edt_email = Place<QLineEdit>(this, "edt_email", 8, 108, 221, 26, editFont);
    Label1 = Place<QLabel>(this, "Label1", 88, 147, 49, 19, labelFont);
    Label1->setText("Anexo");
    edit_anexo = Place<QLineEdit>(this, "edit_anexo", 8, 172, 221, 26, editFont);
    // Disabled, so the user cannot type the attachment path; the owner window fills it in.
    edit_anexo->setEnabled(false);
    btn_email = Place<QPushButton>(this, "btn_email", 8, 212, 221, 34, DesignFont(TDesignFace::dfRoboto, 19));
    btn_email->setText(kButtonCaption);

    // Placed at 246, right under the button (212 + 34), and hidden until SetMonthReportNote gives
    // it text.
    lbl_conferencia = Place<QLabel>(this, "lbl_conferencia", 8, 246, 225, 14, font());
    lbl_conferencia->hide();
    // Tab order: edt_loja, edt_email, btn_email, edit_anexo (disabled, so skipped).
    setTabOrder(edt_loja, edt_email);
    setTabOrder(edt_email, btn_email);
    setTabOrder(btn_email, edit_anexo);
    edt_loja->setFocus();

    connect(btn_email, &QPushButton::clicked, this, &Tform_enviar::btn_emailClick);
    // The dispatch keeps FHistory's address; FHistory is declared before FMailDispatch, so it is
    // built first and destroyed last.
    FMailDispatch->SetHistory(&FHistory);
}

Tform_enviar::~Tform_enviar() = default;

void Tform_enviar::SetMonthReportNote(const QString& note, const QString& summary)
{
    lbl_conferencia->setText(note);
    lbl_conferencia->setToolTip(summary);
    // An empty note hides the label, as for a dialog opened from "Enviar XML"; the full summary is
    // shown as the tooltip.
    lbl_conferencia->setVisible(!note.isEmpty());
}

app::TMailDispatchInput Tform_enviar::DispatchInput() const
{
    // Braced in the member order of TMailDispatchInput: month, year, store, address, attachment.
    // All five values have one type, so a wrong order would still compile.
    return {FPeriod.MonthEditText().toStdU16String(), FPeriod.YearEditText().toStdU16String(),
            edt_loja->text().toStdU16String(), edt_email->text().toStdU16String(),
            edit_anexo->text().toStdU16String()};
}

void Tform_enviar::showEvent(QShowEvent* event)
{
    // primaryScreen returns null when there is no screen; the dialog then keeps its position.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Uses the frame's size, not the client area's, so the whole window with its title bar is
        // centred.
        const QSize frame = frameGeometry().size();
        const app::TPoint origin = app::CentredOrigin(screen->geometry().width(), screen->geometry().height(),
                                                      frame.width(), frame.height());
        move(origin.X, origin.Y);
    }
    QWidget::showEvent(event);
}

void Tform_enviar::CloseAfterDispatch()
{
    // close() calls closeEvent before it returns, so the flag is seen there. Clearing it
    // afterwards makes later close requests from the window manager refused again.
    FClosingByProgram = true;
    close();
    FClosingByProgram = false;
}

void Tform_enviar::closeEvent(QCloseEvent* event)
{
    // The frame offers no way out: only the mail dispatch closes the dialog.
    if (FClosingByProgram)
        QWidget::closeEvent(event);
    else
        event->ignore();
}

void Tform_enviar::btn_emailClick()
{
    if (FSending)
        return; // called again from within the event loop of one of this send's message boxes
    FSending = true;
    try {
        // The dispatch asks (ConfirmResend) when the history holds the month.
        FMailDispatch->Send(DispatchInput());
    } catch (const std::exception& e) {
        // The dispatch reports its own failures; nothing may escape a slot.
        ShowMessage(QString::fromUtf8(e.what()).toStdU16String());
    }
    // Runs after success, failure or a caught exception. The button gets its caption back, -1
    // makes the next send's first ShowProgress paint, and 0 of 0 selects the unsplit caption.
    FSending = false;
    FShownPercent = -1;
    FPart = FParts = 0;
    btn_email->setText(kButtonCaption);
}

bool Tform_enviar::ConfirmResend(const app::THistoryEntry& previous)
{
    return Ask(QString::fromStdU16String(app::ResendQuestion(previous)));
}

void Tform_enviar::ShowWaiting(std::u16string_view)
{
    // The wait holds the GUI thread (as the send itself does): paint it now.
    btn_email->setText(QString::fromStdU16String(std::u16string(app::kWaitingCaption)));
    // No event loop runs while the send waits, so a queued paint would not show the new caption
    // until the wait was over.
    btn_email->repaint();
}

bool Tform_enviar::ConfirmCaveat(std::u16string_view caveat)
{
    return Ask(QString::fromStdU16String(app::CaveatQuestion(caveat)));
}

bool Tform_enviar::Ask(const QString& question)
{
    // The test seam answers in place of the box when it is set.
    if (OnConfirm)
        return OnConfirm(question);
    QMessageBox box(QMessageBox::Question, FApplicationTitle, question, QMessageBox::Yes | QMessageBox::No, this);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Sim"));
    box.button(QMessageBox::No)->setText(QStringLiteral("Não"));
    // "Não" is the default, so pressing Enter declines.
    box.setDefaultButton(QMessageBox::No);
    const bool yes = box.exec() == QMessageBox::Yes;
    // The send goes on holding the GUI thread after the box closes, so the dialog is repainted
    // now; otherwise the area the box covered stays stale.
    repaint();
    return yes;
}

void Tform_enviar::ShowPart(int part, int parts)
{
    FPart = part;
    FParts = parts;
    // Forces a repaint of the new part's caption. For example, if part 1 ended at 100% and part 2
    // first reports 100%, the percent would match and the button would still say "Parte 1".
    FShownPercent = -1;
}

void Tform_enviar::ShowMessage(std::u16string_view text)
{
    ShowModalMessage(*this, FApplicationTitle, QString::fromStdU16String(std::u16string(text)), OnShowMessage);
}

void Tform_enviar::ShowProgress(std::uint64_t written, std::uint64_t total)
{
    // The send holds the GUI thread, so the button is painted right here, and only
    // when the figure on it changes.
    const int percent = app::SendPercent(written, total);
    // A send of thousands of writes gets at most 101 repaints, one for each percent value.
    if (percent == FShownPercent)
        return;
    FShownPercent = percent;
    btn_email->setText(QString::fromStdU16String(app::SendProgressCaption(FPart, FParts, percent)));
    btn_email->repaint();
}

void Tform_enviar::CloseDialog()
{
    // Routed through CloseAfterDispatch so that closeEvent accepts this close.
    CloseAfterDispatch();
}

} // namespace orvant::gui
