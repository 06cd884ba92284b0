#pragma once
// The send dialog "Orvant - Envio de Arquivo" as a native Windows window: the
// store's name, the recipient's address, the (read-only) attachment path and the
// "Enviar E-mail" button. Owned by the main window, centred on the primary screen
// by its outer frame each time it is shown; its frame has no button, so only the
// mail dispatch hides it.

#include "app/MailDispatch.h"
#include "app/SendHistory.h"
#include "app/win32/DesignFonts.h"
#include "platform/DeploymentConfig.h"
#include "platform/NativeWindow.h"

#include <functional>
#include <memory>
#include <string>

namespace orvant::win32 {

// The main window's month and year edit texts, read when the mail is sent.
class IPeriodEditTexts {
public:
    virtual ~IPeriodEditTexts() = default;
    virtual std::u16string MonthEditText() const = 0;
    virtual std::u16string YearEditText() const = 0;
};

class Tform_enviar final : private app::IMailDispatchView {
public:
    Tform_enviar(platform::win32::TWindow& owner, const TDesignFonts& fonts, const IPeriodEditTexts& period,
                 const platform::TDeploymentConfig& deployment, std::u16string applicationTitle);
    ~Tform_enviar() override;

    // Declared in tab order: the controls are created, and tabbed through, in it.
    platform::win32::TWindow Form;
    platform::win32::TLabel lbl1;
    platform::win32::TLabel lbl2;
    platform::win32::TLabel Label1;
    platform::win32::TEdit edt_loja;
    platform::win32::TEdit edt_email;
    platform::win32::TButton btn_email;
    platform::win32::TEdit edit_anexo;
    // Under the button, in the window font: what the month's report found, when
    // the dialog was opened by an extraction that made one; hidden otherwise.
    platform::win32::TLabel lbl_conferencia;
    void SetMonthReportNote(std::u16string_view note, std::u16string_view summary);

    // What btn_emailClick gathers for the dispatch.
    app::TMailDispatchInput DispatchInput() const;
    void btn_emailClick();
    // The only way the dialog goes: hidden after an accepted delivery.
    void CloseAfterDispatch();

    const app::TMailDispatch& MailDispatch() const { return *FMailDispatch; }

    // Test seams: a replacement for the modal message box, and for the yes/no questions.
    std::function<void(const std::u16string&)> OnShowMessage;
    std::function<bool(const std::u16string&)> OnConfirm;

private:
    void FormShow();
    // IMailDispatchView
    void ShowMessage(std::u16string_view text) override;
    void ShowProgress(std::uint64_t written, std::uint64_t total) override;
    void CloseDialog() override;
    void ShowPart(int part, int parts) override;
    bool ConfirmCaveat(std::u16string_view caveat) override;
    bool ConfirmResend(const app::THistoryEntry& previous) override;
    void ShowWaiting(std::u16string_view text) override;
    bool Ask(const std::u16string& question);

    const IPeriodEditTexts& FPeriod;
    std::u16string FApplicationTitle;
    app::TSendHistory FHistory;
    std::unique_ptr<app::TMailDispatch> FMailDispatch;
    int FPart = 0; // the volume being sent, of FParts; 0 of 0 when not split
    int FParts = 0;
    bool FSending = false;
    int FShownPercent = -1;
};

} // namespace orvant::win32
