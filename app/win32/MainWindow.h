#pragma once
// The main window "Orvant - Extrair XML" as a native Windows window: year and month
// lists, "Extrair XML" (the monthly extraction run, once per start of the program),
// its progress bar, and "Enviar XML", which opens one more send dialog on each press.

#include "app/ExtractionRun.h"
#include "app/win32/DesignFonts.h"
#include "app/win32/SendDialog.h"
#include "platform/Clock.h"
#include "platform/DeploymentConfig.h"
#include "platform/NativeWindow.h"
#include "platform/Process.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvant::win32 {

class TForm_Extrair final : public IPeriodEditTexts, private app::IExtractionView {
public:
    TForm_Extrair(const platform::TDeploymentConfig& deployment, const platform::IClock& clock,
                  std::u16string applicationTitle);
    ~TForm_Extrair() override;

    TDesignFonts Fonts;
    // Declared in tab order: the controls are created, and tabbed through, in it.
    platform::win32::TWindow Form;
    platform::win32::TLabel Lbl_Ano;
    platform::win32::TLabel lbl_Mes;
    platform::win32::TEditableList Cb_Ano;
    platform::win32::TEditableList Cb_Mes;
    platform::win32::TButton Btn_Extrair;
    platform::win32::TProgressBar ProgressBar1;
    platform::win32::TButton Btn_Enviar;
    // Below the bar, a point smaller than the window font: the month report's
    // summary after a run, cut with "..." and whole in its tip.
    platform::win32::TLabel Lbl_Resumo;

    // The current send dialog: the latest one created (earlier ones stay open).
    Tform_enviar* form_enviar() const { return FDialogs.empty() ? nullptr : FDialogs.back().get(); }
    std::size_t SendDialogCount() const { return FDialogs.size(); }

    // The two readings of a list: the selected entry ("" when none) and the edit field.
    static std::u16string SelectedText(const platform::win32::TEditableList& list);
    std::u16string MonthEditText() const override { return Cb_Mes.EditText(); }
    std::u16string YearEditText() const override { return Cb_Ano.EditText(); }

    void Btn_ExtrairClick();
    void Btn_EnviarClick();

    // Test seams: a replacement for the modal message box, and for the process
    // starter used by the archive step.
    std::function<void(const std::u16string&)> OnShowMessage;
    void SetProcessRunner(std::unique_ptr<platform::IProcessRunner> runner) { FProcessRunner = std::move(runner); }

private:
    void FormCreate(const platform::IClock& clock);
    // A list whose typed text names one of its entries ("marco", "3", " 2025 ")
    // gets that entry selected; true when an entry is selected afterwards.
    bool SelectTypedEntry(platform::win32::TEditableList& list);
    std::vector<std::u16string> YearEntries() const;
    Tform_enviar& CreateSendDialog(std::u16string_view attachmentPath);
    void ShowModalMessage(std::u16string_view text);

    // IExtractionView
    void SetExtractButton(bool enabled, std::u16string_view caption) override;
    void SetProgressRange(int maximum) override;
    void SetProgressPosition(int position) override;
    void ShowMessage(std::u16string_view text) override;
    void OpenSendDialog(std::u16string_view attachmentPath) override;
    void ShowMonthReport(const app::TMonthReport& report, std::u16string_view summaryPath) override;

    platform::TDeploymentConfig FDeployment;
    std::u16string FApplicationTitle;
    std::unique_ptr<platform::IProcessRunner> FProcessRunner;
    // Destroyed before Form, each with its window.
    std::vector<std::unique_ptr<Tform_enviar>> FDialogs;
    bool FRunDone = false;
    std::u16string FMonthReportNote;    // for the send dialog the run opens
    std::u16string FMonthReportSummary; // its tip
    int FPaintedFill = -1; // filled pixels last painted, to repaint only on change
};

} // namespace orvant::win32
